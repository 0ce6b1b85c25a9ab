# velterm against a real demo host: the exit status and the one-line message
# of every command, waits, snapshots, scripts, and the cases without a host.
source "$(dirname "$0")/testlib.sh"
# The application answers 400 ms after an attention key, which the waits
# below must see. Positive checks take up to 5 s; negative ones set 300 ms.
start_host --delay 400
v=("${velterm[@]}" --port "$port")
addr='[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+'
long=$(printf 'x%.0s' {1..1023})

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# within LEAST MOST STATUS OUT-REGEX ERR-REGEX COMMAND...: check, taking
# LEAST to MOST milliseconds of its own. The velterm's start-up comes on top:
# under wine on a busy machine it alone can take seconds, so MOST grows by
# twice the start-up measured just before (load varies from run to run).
within() {
  local least=$1 most=$2 start took startup
  shift 2
  start=$(now_ms)
  "${velterm[@]}" --version >/dev/null 2>&1
  startup=$(($(now_ms) - start))
  most=$((most + 2 * startup))
  start=$(now_ms)
  check "$@"
  took=$(($(now_ms) - start))
  if [ "$took" -lt "$least" ] || [ "$took" -gt "$most" ]; then
    failures=$((failures + 1))
    echo "FAIL: ${*:4} took $took ms, not $least to $most (start-up $startup ms)"
  fi
}

# Bad usage: status 2 before anything is sent.
check 2 '' '^velterm: no command' "${v[@]}"
check 2 '' "^velterm: unknown command 'bogus'" "${v[@]}" bogus
check 2 '' '^velterm: text: expected \[--raw\] ROW1 COL1 ROW2 COL2 \(see velterm text --help\)$' "${v[@]}" text 1 2
check 2 '' "^velterm: check-cursor: not a number: 'x'$" "${v[@]}" check-cursor x 1
check 2 '' '^velterm: cursor: expected no arguments' "${v[@]}" cursor 1
check 2 '' '^velterm: --port must be 1 to 65535' "${velterm[@]}" --port 0 cursor
check 2 '' '^velterm: unknown option --bogus' "${v[@]}" --bogus cursor
# Windows gives the arguments as UTF-16: no argument there is broken UTF-8.
[ $windows = 1 ] || check 2 '' '^velterm: check-text: not UTF-8 text' "${v[@]}" check-text $'\xff'
check 2 '' '^velterm: sleep: milliseconds must be 0 to 60000' "${v[@]}" sleep 70000
check 2 '' '^velterm: check-text: TEXT must not be empty$' "${v[@]}" check-text ''
check 2 '' '^velterm: check-text-in: TEXT must not be empty$' "${v[@]}" check-text-in 1 1 1 1 ''
check 2 '' '^velterm: check-text: text too long: at most 1023 characters$' "${v[@]}" check-text "${long}y"
check 2 '' '^velterm: keys: text too long: at most 1023 characters$' "${v[@]}" keys "${long}y"
check 2 '' "^velterm: check-cursor: not a number: 'x{60}\.\.\.'$" "${v[@]}" check-cursor "$long" 1
check 2 '' '^velterm: screen: --format is text, plain, json, html, svg or ansi' "${v[@]}" screen --format pdf
check 2 '' '^velterm: screen: rows and columns must be 1 to 1000' "${v[@]}" screen 0 80
check 2 '' '^velterm: --rows must be 1 to 1000' "${v[@]}" --rows 1001 screen
check 2 '' '^velterm: wait: --in needs a value' "${v[@]}" wait --in 1 1 24
check 2 '' '^velterm: wait: --timeout must be 0 to' "${v[@]}" wait --timeout -1 x
check 2 '' '^velterm: watch: --interval must be 1 to 60000' "${v[@]}" watch --interval 0
check 2 '' '^velterm: mcp: --address needs an address$' "${v[@]}" mcp --address ''
check 2 '' '^velterm: mcp: --trace: could not open the trace file ' "${v[@]}" mcp --trace "$work/no/such/dir/t.jsonl"
check 2 '' '^velterm: --reply-timeout must be 0 to' "${v[@]}" --reply-timeout -5 cursor
check 2 '' '^velterm: wait: --any, --regex and --settled go one at a time' "${v[@]}" wait --any --regex x
check 2 '' '^velterm: wait: --any, --regex and --settled go one at a time' "${v[@]}" wait --any --gone x
check 2 '' '^velterm: wait: expected ' "${v[@]}" wait --settled 100 x
check 2 '' '^velterm: wait: --settled must be 0 to 60000' "${v[@]}" wait --settled 70000
check 2 '' "^velterm: wait: not a regular expression: '\(': " "${v[@]}" wait --regex '('

# --env names the variable that holds the text; the text itself is never quoted.
check 2 '' '^velterm: input: --env: VELNORY_SECRET_NOT_SET is not set$' env -u VELNORY_SECRET_NOT_SET "${v[@]}" input --env 1 1 VELNORY_SECRET_NOT_SET
[ $windows = 1 ] ||
  check 2 '' '^velterm: keys: --env: VELNORY_SECRET_X is not UTF-8 text$' env VELNORY_SECRET_X=$'\xff' "${v[@]}" keys --env VELNORY_SECRET_X

# Help and version.
check 0 '^usage: velterm \[OPTIONS\] input \[--clear\] \[--env\] ROW COL TEXT' '' "${v[@]}" input --help
check 0 '^usage: velterm \[OPTIONS\] run \[-q\] FILE' '' "${v[@]}" help run
check 0 '^usage: velterm help \[COMMAND\]' '' "${v[@]}" help help
check 0 '^usage: velterm \[OPTIONS\] wait \[--in ROW1 COL1 ROW2 COL2\] \[--gone\]' '' "${v[@]}" help wait
check 0 '^Exit status: 0 true, 1 false, 2 no connection or bad usage, 3 timed out' '' "${v[@]}" --help
check 0 '--port N            the host.s port \(default 12081\)' '' "${v[@]}" --help
check 0 '^  wait-input ' '' "${v[@]}" help
check 0 '^velterm [0-9]+\.[0-9]+\.[0-9]+$' '' "${velterm[@]}" --version
check 2 '' "^velterm: unknown command 'nope'" "${v[@]}" help nope

# No host on the port: status 2 and the reason, whatever the command.
for cmd in "text 1 1 1 1" "screen" "screen --format json" "find x" "wait x" "wait-input" "watch" "cursor" \
           "check-cursor 1 1" "can-input" "input 1 1 x" "keys x" "check-text x" "check-text-in 1 1 1 1 x" \
           "timeout 1" "reset-term"; do
  # shellcheck disable=SC2086 # the words of $cmd are the arguments
  check 2 '' "^velterm: connect to $addr:1: connection refused$" "${velterm[@]}" --port 1 $cmd
done

# Each command against the host: 0 for true, 1 for false.
check 0 '' '' "${v[@]}" timeout 5000
check 0 '^ SIGNON +Sign On +DEMO1  $' '' "${v[@]}" text 1 1 1 80
check 0 '^6 53$' '' "${v[@]}" cursor
check 0 '' '' "${v[@]}" check-cursor 6 53
check 1 '' '^velterm: check-cursor 7 53: false$' "${v[@]}" check-cursor 7 53
check 0 '' '' "${v[@]}" can-input
check 0 '' '' "${v[@]}" wait-input --timeout 2000
check 1 '' '^velterm: input 1 1 x: false$' "${v[@]}" input 1 1 x
check 1 '' '^velterm: input --clear 1 1 x: false$' "${v[@]}" input --clear 1 1 x
check 0 '^4 27$' '' "${v[@]}" find 'Velnory demo system'
check 0 '^1 [0-9]+
22 8$' '' "${v[@]}" find Sign
check 1 '' '^velterm: find nowhere: false$' "${v[@]}" find nowhere
check 1 '' '^velterm: find --rows 10 --cols 4 Sign: false$' "${v[@]}" find --rows 10 --cols 4 Sign
check 0 '' '' "${v[@]}" input 6 53 demo
check 0 '' '' "${v[@]}" input --clear 7 53 demo
check 0 '' '' "${v[@]}" keys '[enter]'
# The menu comes 400 ms later: the wait sees it then, long before its time-out.
within 0 8000 0 '' '' "${v[@]}" wait --timeout 20000 'Main Menu'
check 0 '^1 [0-9]+$' '' "${v[@]}" find 'Main Menu'
check 0 '' '' "${v[@]}" check-text 'Main Menu'
check 0 '' '' "${v[@]}" check-text-in 1 1 1 80 'Main Menu'
check 0 '' '' "${v[@]}" wait --in 1 1 1 80 'Main Menu'
check 0 '' '' "${v[@]}" wait --gone --in 2 1 24 80 'Main Menu'
check 0 '' '' "${v[@]}" timeout 300
check 1 '' '^velterm: check-text-in 2 1 24 80 Main Menu: false$' "${v[@]}" check-text-in 2 1 24 80 'Main Menu'
check 1 '' '^velterm: check-text nowhere: false$' "${v[@]}" check-text nowhere
check 1 '' "^velterm: check-text x{60}\.\.\.: false$" "${v[@]}" check-text "$long"
check 1 '' '^velterm: keys \[bogus\]: false$' "${v[@]}" keys '[bogus]'
check 1 '' '^velterm: text 30 1 30 80: no text$' "${v[@]}" text 30 1 30 80
check 0 '^ 21> ===> {75}<$' '' "${v[@]}" screen
check 0 '^cursor 21 7$' '' "${v[@]}" screen
check 0 '^cursor not on the screen$' '' "${v[@]}" screen 10 40
check 0 '^ 10\|' '' "${v[@]}" screen 10 40
check 0 '^cursor 21 7$' '' "${v[@]}" --rows 21 --cols 7 screen
# A wait that runs out of time: status 3 after its time-out and one more look.
within 500 2500 3 '' "^velterm: wait: \"nowhere\" did not appear on $addr:$port within 500 ms$" \
  "${v[@]}" wait --timeout 500 nowhere
within 300 2300 3 '' "^velterm: wait: \"Main Menu\" did not go away on $addr:$port within 300 ms$" \
  "${v[@]}" wait --gone --timeout 300 'Main Menu'
within 300 2300 3 '' "^velterm: wait: none of \"nowhere\", \"nor here\" appeared in \(2, 1, 24, 80\) on $addr:$port within 300 ms$" \
  "${v[@]}" wait --any --in 2 1 24 80 --timeout 300 nowhere 'nor here'
check 0 '^Main Menu$' '' "${v[@]}" wait --any --timeout 300 nowhere 'Main Menu' Sign
check 0 '' '' "${v[@]}" wait --regex --timeout 300 'M[a-z]+ Menu'
check 0 '' '' "${v[@]}" wait --regex --gone --timeout 300 '^ SIGNON'
within 300 2300 3 '' "^velterm: wait: the screen in \(2, 1, 24, 80\) on $addr:$port did not pass the test within 300 ms$" \
  "${v[@]}" wait --regex --in 2 1 24 80 --timeout 300 'Main Menu'
within 100 2300 0 '' '' "${v[@]}" wait --settled 100 --timeout 2000
check 0 '' '' "${v[@]}" keys '2[enter]'
within 0 8000 0 '' '' "${v[@]}" wait --gone 'Main Menu'
check 0 '' '' "${v[@]}" wait 'Signed off.'
check 1 '' '^velterm: timeout -1: false$' "${v[@]}" timeout -1
check 0 '' '' "${v[@]}" timeout 5000
check 0 '' '' "${v[@]}" reset-term 'Back again'
check 0 '' '' "${v[@]}" check-text 'Back again'
check 0 '' '' "${v[@]}" sleep 10

# Snapshots: each format, parsed as what it claims to be, holds each row.
"${v[@]}" screen --format plain >"$work/plain.txt"
for format in json html svg ansi; do
  check 0 '' '' "${v[@]}" screen --format "$format" --output "$work/screen.$format"
done
check 0 '' '' /usr/bin/python3 - "$work" <<'PY'
import json, sys
from xml.dom import minidom
work = sys.argv[1]
rows = open(f"{work}/plain.txt", encoding="utf-8").read().split("\n")[:-1]
assert len(rows) == 24 and rows[23].startswith(" Back again"), rows
snap = json.load(open(f"{work}/screen.json", encoding="utf-8"))
assert snap == {"rows": rows, "cursor": {"row": 6, "col": 53}, "shape": {"rows": 24, "cols": 80}}, snap

def text_of(node):
    return "".join(text_of(c) if c.nodeType == c.ELEMENT_NODE else c.data for c in node.childNodes
                   if c.nodeType in (c.ELEMENT_NODE, c.TEXT_NODE))

def svg_rows(doc):
    # Each character stands at its cell's x (12 + 10 per column); blanks are not written.
    grid = [[" "] * 80 for _ in range(24)]
    for e in doc.getElementsByTagName("text"):
        if e.getAttribute("class") in ("caption", "under-cursor"):
            continue
        row = (int(e.getAttribute("y")) + 5 - 12) // 20 - 1
        for x, ch in zip(e.getAttribute("x").split(), text_of(e)):
            grid[row][(int(x) - 12) // 10] = ch
    return ["".join(r) for r in grid]

for name in ("html", "svg"):
    doc = minidom.parse(f"{work}/screen.{name}")
    if name == "html":
        shown = [text_of(e) for e in doc.getElementsByTagName("span") if e.getAttribute("class") == "row"]
    else:
        shown = svg_rows(doc)
    assert shown == [r.ljust(80) for r in rows], (name, shown)
    marks = [e for e in doc.getElementsByTagName("*") if e.getAttribute("class") == "cursor"]
    assert len(marks) == 1, name

# ansi, as a terminal shows it: the rows at their places, the cursor at its own.
import pyte
term = pyte.Screen(80, 24)
pyte.Stream(term).feed(open(f"{work}/screen.ansi", encoding="utf-8").read())
assert [line.rstrip() for line in term.display] == [r.rstrip() for r in rows], term.display
assert (term.cursor.y + 1, term.cursor.x + 1) == (6, 53), (term.cursor.y, term.cursor.x)
PY
check 2 '' "^velterm: screen: cannot write $work/no/such/dir/x.html: no such file or directory$" \
  "${v[@]}" screen --format html --output "$work/no/such/dir/x.html"

# Texts and file names beyond ASCII, as arguments: UTF-8 on POSIX, UTF-16
# on Windows, where the code page would have made them '?'.
check 0 '' '' "${v[@]}" reset-term 'Grüße ☃ 𝄞'
check 0 '' '' "${v[@]}" check-text 'Grüße ☃ 𝄞'
check 0 '^ Grüße ☃ 𝄞 +$' '' "${v[@]}" text 24 1 24 12
mkdir -p "$work/fünf ☃"
printf 'check-text "Grüße ☃ 𝄞"\n' >"$work/fünf ☃/grüße.vt"
check 0 '' '' "${v[@]}" run -q "$work/fünf ☃/grüße.vt"
check 0 '' '' "${v[@]}" screen --format html --output "$work/fünf ☃/schirm.html"
grep -q 'Grüße' "$work/fünf ☃/schirm.html" || { failures=$((failures + 1)); echo "FAIL: no page at its non-ASCII name"; }
# A trace folder from the environment, by its name beyond ASCII too.
check 0 '' '' env VELNORY_TRACE="$work/fünf ☃/spuren" "${v[@]}" check-text 'Grüße ☃ 𝄞'
grep -qs 'check_text' "$work/fünf ☃/spuren/"*.jsonl || { failures=$((failures + 1)); echo "FAIL: no trace in the VELNORY_TRACE folder"; }

# Watching: each changed screen once, while other clients drive the host.
# A background job ignores SIGINT unless given its default back, as Ctrl-C finds it.
env --default-signal=INT "${v[@]}" watch --interval 50 >"$work/watch.out" 2>"$work/watch.err" &
watcher=$!
for message in 'watch one' 'watch two'; do
  check 0 '' '' "${v[@]}" reset-term "$message"
  for ((i = 0; i < 100; i++)); do grep -q "$message" "$work/watch.out" && break; sleep 0.1; done
done
kill -INT "$watcher"; wait "$watcher" 2>/dev/null
watched=$?
# Ctrl-C is how a person ends it: status 0.
[ "$watched" = 0 ] || { failures=$((failures + 1)); echo "FAIL: watch: Ctrl-C ended it with status $watched"; }
for message in 'watch one' 'watch two'; do
  [ "$(grep -c "$message" "$work/watch.out")" = 1 ] || { failures=$((failures + 1)); echo "FAIL: watch: '$message' not shown once"; cat "$work/watch.out"; }
done

# A second client while one holds the connection: status 3 within the reply time-out.
# The holder must be connected first: its looks at the screen show it is.
looks=$(grep -c 'call getText' "$work/host/host.out")
"${v[@]}" wait --timeout 10000 nowhere >/dev/null 2>&1 &
holder=$!
for _ in $(seq 400); do
  [ "$(grep -c 'call getText' "$work/host/host.out")" -gt "$looks" ] && break
  sleep 0.05
done
within 500 2500 3 '' "^velterm: no reply from $addr:$port within 500 ms \(is another client connected\?\)$" \
  "${v[@]}" --reply-timeout 500 can-input
wait "$holder"

# check-text waits for its answer as long as the host's time-out set in the
# same script, on top of the reply time-out: false, not timed out.
printf 'timeout 1500\ncheck-text nowhere\n' >"$work/longcheck.vt"
check 1 '' ":2: check-text nowhere: false$" "${v[@]}" --reply-timeout 1000 run -q "$work/longcheck.vt"
check 0 '' '' "${v[@]}" timeout 5000

# Scripts. Non-ASCII text goes through whole: UTF-8 in, UTF-16 on the wire, UTF-8 out.
cat >"$work/lookup.vt" <<'VT'
# sign on and look up customer 100001
reset-term "script"
input --clear 6 53 demo
keys "[tab]demo[enter]"
wait "Main Menu"
keys 1[enter]
wait 'Customer Lookup'
input --clear 5 28 100001
keys [enter]
wait-input
wait --in 24 1 24 80 "Customer 100001 found."
find Tromsø
check-text Tromsø
text 8 28 8 57
VT
check 0 '^> keys 1\[enter\]$' '' "${v[@]}" run "$work/lookup.vt"
check 0 '^Tromsø {24}$' '' "${v[@]}" run -q "$work/lookup.vt"
check 0 '^8 28$' '' "${v[@]}" run -q - <"$work/lookup.vt"

printf 'reset-term first\ncheck-text first\ntimeout 300\ncheck-text absent\nreset-term "not reached"\n' >"$work/stops.vt"
check 1 '^> check-text absent$' "^velterm: $work/stops.vt:4: check-text absent: false$" "${v[@]}" run "$work/stops.vt"
check 1 '' ': false$' "${v[@]}" check-text 'not reached'
printf 'wait --timeout 200 absent\nreset-term "not reached"\n' >"$work/waits.vt"
check 3 '' "^velterm: $work/waits.vt:1: wait: \"absent\" did not appear on $addr:$port within 200 ms$" \
  "${v[@]}" run -q "$work/waits.vt"

# Output that cannot be written is status 2 with the system's reason, from
# every command that prints and from run's own lines.
# Windows has no /dev/full, links or ulimit as POSIX has (wine's /dev/full
# is a console there).
printf 'cursor\n' >"$work/cursor.vt"
if [ $windows = 0 ]; then
  for cmd in "text 1 1 1 5" "screen" "screen --format json" "find Sign" "cursor" "run $work/cursor.vt" \
             "run -q $work/cursor.vt" "--version" "help"; do
    # shellcheck disable=SC2086
    timeout 60 "${v[@]}" $cmd >/dev/full 2>"$work/err"
    got=$?
    if [ $got != 2 ] || ! grep -Eqx 'velterm: (.*: )?cannot write to standard output: no space left on device' "$work/err"; then
      failures=$((failures + 1))
      echo "FAIL: $cmd >/dev/full -> status $got: $(cat "$work/err")"
    fi
  done
  # A file that cannot grow (a full disk, as a size limit of 1 KB gives it
  # for the 2 KB screen), and a
  # device, a link or a FIFO at the name: refused, never written through.
  check 2 '' "^velterm: screen: cannot write $work/limited.txt: file too large$" \
    bash -c 'trap "" XFSZ; ulimit -f 1; exec "$@"' limited "${v[@]}" screen --output "$work/limited.txt"
  check 2 '' '^velterm: screen: cannot write /dev/full: not a regular file$' "${v[@]}" screen --output /dev/full
  ln -sf "$work/victim.txt" "$work/planted.txt"
  echo "the victim's" >"$work/victim.txt"
  check 2 '' "^velterm: screen: cannot write $work/planted.txt: too many levels of symbolic links$" \
    "${v[@]}" screen --output "$work/planted.txt"
  grep -qx "the victim's" "$work/victim.txt" || { failures=$((failures + 1)); echo "FAIL: written through a link"; }
fi
check 2 '' '^velterm: screen: expected .*\[ROWS COLS\]' "${v[@]}" screen 5

# What a host's text may hold that the demo host never sends: every unit
# goes to a pipe as it is (U+0000 too); on a terminal the controls show as
# U+FFFD, and --raw keeps them (the ESC sequence retitles the pane).
mkfifo "$work/text-server.in"
python3 "$here/text_server.py" 'hello a\u0000b\u001b]0;T\u0007c\u0085d' <"$work/text-server.in" >"$work/text-server.port" &
text_server=$!
exec 7>"$work/text-server.in"
for ((i = 0; i < 100; i++)); do [ -s "$work/text-server.port" ] && break; sleep 0.1; done
t=("${velterm[@]}" --port "$(cat "$work/text-server.port")")
check 0 '^hello' '' "${t[@]}" text 1 1 1 5
printf 'hello a\0b\033]0;T\007c\302\205d\n' | cmp -s - "$work/out" || { failures=$((failures + 1)); echo "FAIL: text to a pipe: $(od -c "$work/out")"; }
check 0 '^hello' '' "${t[@]}" screen --format plain 1 12
printf 'hello a\0b\033]0\n' | cmp -s - "$work/out" || { failures=$((failures + 1)); echo "FAIL: screen to a pipe: $(od -c "$work/out")"; }
# A message beyond ASCII on the terminal too (Windows: UTF-8 on its console).
in_pane "$(printf '%q ' "${t[@]}") text 1 1 1 5; $(printf '%q ' "${t[@]}") screen --format plain 1 20; $(printf '%q ' "${t[@]}") 'nö☃'; echo END; sleep 60"
if wait_pane '^END'; then
  [ "$(grep -c '^hello a�b�\]0;T�c�d' "$work/pane")" = 2 ] || { failures=$((failures + 1)); echo "FAIL: controls on a terminal:"; cat "$work/pane"; }
  grep -q "^velterm: unknown command 'nö☃'" "$work/pane" || { failures=$((failures + 1)); echo "FAIL: a message on a terminal:"; cat "$work/pane"; }
  [ "$(tmux_ display-message -p -t t '#{pane_title}')" != T ] || { failures=$((failures + 1)); echo "FAIL: the host's text retitled the terminal"; }
fi
# Wine's console passes no title sequence on: --raw is seen on POSIX alone.
[ $windows = 0 ] && in_pane "$(printf '%q ' "${t[@]}") text --raw 1 1 1 5; echo END; sleep 60"
if [ $windows = 0 ] && wait_pane '^END'; then
  [ "$(tmux_ display-message -p -t t '#{pane_title}')" = T ] || { failures=$((failures + 1)); echo "FAIL: --raw did not keep the controls"; }
fi
tmux_ kill-server
exec 7>&-
wait "$text_server"

printf 'reset-term "ran"\ntext 1 1 1\n' >"$work/typo.vt"
check 2 '' "^velterm: $work/typo.vt:2: text: expected \[--raw\] ROW1 COL1 ROW2 COL2" "${v[@]}" run "$work/typo.vt"
check 1 '' ': false$' "${v[@]}" check-text 'ran'
printf 'check-text "open\n' >"$work/quote.vt"
check 2 '' "^velterm: $work/quote.vt:1: no closing \" quote$" "${v[@]}" run "$work/quote.vt"
printf 'run x.vt\n' >"$work/nested.vt"
check 2 '' "^velterm: $work/nested.vt:1: run: scripts cannot nest$" "${v[@]}" run "$work/nested.vt"
printf 'watch\n' >"$work/watch.vt"
check 2 '' "^velterm: $work/watch.vt:1: watch: runs until Ctrl-C, so not in a script$" "${v[@]}" run "$work/watch.vt"
printf 'check-text ""\n' >"$work/empty.vt"
check 2 '' "^velterm: $work/empty.vt:1: check-text: TEXT must not be empty$" "${v[@]}" run "$work/empty.vt"
check 2 '' "^velterm: cannot read $work/missing.vt: no such file or directory$" "${v[@]}" run "$work/missing.vt"
check 2 '' "^velterm: cannot read $work: is a directory$" "${v[@]}" run "$work"
check 2 '' '^velterm: run: expected \[-q\] FILE' "${v[@]}" run

# A stop while a client holds its connection: the processor's wait on that
# connection ends at once, and the host with it.
printf 'reset-term holding\nsleep 20000\n' >"$work/holds.vt"
"${v[@]}" run -q "$work/holds.vt" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do grep -q 'resetTerm("holding")' "$work/host/host.out" && break; sleep 0.05; done
demo_host_stop || { echo "FAIL: the host did not stop with a client connected"; failures=$((failures + 1)); }
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
if ! grep -qx 'velnory-demo-host: stopped' "$work/host/host.out"; then
  echo "FAIL: the host's stop did not end the processor that served a client"
  failures=$((failures + 1))
fi

finish
