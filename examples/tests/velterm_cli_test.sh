# velterm against a real demo host: the exit status and the one-line message
# of every command, scripts, and the cases without a host.
source "$(dirname "$0")/testlib.sh"
# Positive checks wait up to 5 s for the answer (50 ms here); negative ones set 300 ms first.
start_host --delay 50
v=("$bin/velterm" --port "$port")

# Bad usage: status 2 before anything is sent.
check 2 '' '^velterm: no command' "${v[@]}"
check 2 '' "^velterm: unknown command 'bogus'" "${v[@]}" bogus
check 2 '' '^velterm: text: expected ROW1 COL1 ROW2 COL2 \(see velterm text --help\)$' "${v[@]}" text 1 2
check 2 '' "^velterm: check-cursor: not a number: 'x'$" "${v[@]}" check-cursor x 1
check 2 '' '^velterm: cursor: expected no arguments' "${v[@]}" cursor 1
check 2 '' '^velterm: --port takes a number from 1 to 65535' "$bin/velterm" --port 0 cursor
check 2 '' '^velterm: unknown option --bogus' "${v[@]}" --bogus cursor
check 2 '' '^velterm: check-text: not UTF-8 text' "${v[@]}" check-text $'\xff'
check 2 '' '^velterm: sleep: milliseconds must be 0 to 60000' "${v[@]}" sleep 70000
check 0 '^usage: velterm \[--port N\] input \[--clear\] ROW COL TEXT' '' "${v[@]}" input --help
check 0 '^usage: velterm \[--port N\] run \[-q\] FILE' '' "${v[@]}" help run
check 0 'check-text-in ROW1 COL1 ROW2 COL2 TEXT' '' "${v[@]}" --help
check 2 '' "^velterm: unknown command 'nope'" "${v[@]}" help nope

# No host on the port: status 2, whatever the command.
for cmd in "text 1 1 1 1" "screen" "cursor" "check-cursor 1 1" "can-input" "input 1 1 x" "keys x" \
           "check-text x" "check-text-in 1 1 1 1 x" "timeout 1" "reset-term"; do
  # shellcheck disable=SC2086 # the words of $cmd are the arguments
  check 2 '' '^velterm: no connection to a host on port 1$' "$bin/velterm" --port 1 $cmd
done

# Each command against the host: 0 for true, 1 for false.
check 0 '' '' "${v[@]}" timeout 5000
check 0 '^ SIGNON +Sign On +DEMO1  $' '' "${v[@]}" text 1 1 1 80
check 0 '^6 53$' '' "${v[@]}" cursor
check 0 '' '' "${v[@]}" check-cursor 6 53
check 1 '' '^velterm: check-cursor 7 53: false$' "${v[@]}" check-cursor 7 53
check 0 '' '' "${v[@]}" can-input
check 1 '' '^velterm: input 1 1 x: false$' "${v[@]}" input 1 1 x
check 0 '' '' "${v[@]}" input 6 53 demo
check 0 '' '' "${v[@]}" input --clear 7 53 demo
check 0 '' '' "${v[@]}" keys '[enter]'
check 0 '' '' "${v[@]}" check-text 'Main Menu'
check 0 '' '' "${v[@]}" check-text-in 1 1 1 80 'Main Menu'
check 0 '' '' "${v[@]}" timeout 300
check 1 '' '^velterm: check-text-in 2 1 24 80 Main Menu: false$' "${v[@]}" check-text-in 2 1 24 80 'Main Menu'
check 1 '' '^velterm: check-text nowhere: false$' "${v[@]}" check-text nowhere
check 1 '' '^velterm: keys \[bogus\]: false$' "${v[@]}" keys '[bogus]'
check 1 '' '^velterm: text 30 1 30 80: no text$' "${v[@]}" text 30 1 30 80
check 0 '^ 21> ===> {75}<$' '' "${v[@]}" screen
check 0 'cursor 21 7' '' "${v[@]}" screen
check 1 '' '^velterm: timeout -1: false$' "${v[@]}" timeout -1
check 0 '' '' "${v[@]}" timeout 5000
check 0 '' '' "${v[@]}" reset-term 'Back again'
check 0 '' '' "${v[@]}" check-text 'Back again'
check 0 '' '' "${v[@]}" sleep 10

# Scripts. Non-ASCII text goes through whole: UTF-8 in, UTF-16 on the wire, UTF-8 out.
cat >"$work/lookup.vt" <<'VT'
# sign on and look up customer 100001
timeout 5000
reset-term "script"
input --clear 6 53 demo
keys "[tab]demo[enter]"
check-text "Main Menu"
keys 1[enter]
check-text 'Customer Lookup'
input --clear 5 28 100001
keys [enter]
check-text-in 24 1 24 80 "Customer 100001 found."
check-text Tromsø
text 8 28 8 57
VT
check 0 '^> keys 1\[enter\]$' '' "${v[@]}" run "$work/lookup.vt"
check 0 '^Tromsø {24}$' '' "${v[@]}" run -q "$work/lookup.vt"
check 0 '^Tromsø' '' "${v[@]}" run -q - <"$work/lookup.vt"

printf 'reset-term first\ncheck-text first\ntimeout 300\ncheck-text absent\nreset-term "not reached"\n' >"$work/stops.vt"
check 1 '^> check-text absent$' "^velterm: $work/stops.vt:4: check-text absent: false$" "${v[@]}" run "$work/stops.vt"
check 1 '' ': false$' "${v[@]}" check-text 'not reached'

printf 'reset-term "ran"\ntext 1 1 1\n' >"$work/typo.vt"
check 2 '' "^velterm: $work/typo.vt:2: text: expected ROW1 COL1 ROW2 COL2" "${v[@]}" run "$work/typo.vt"
check 1 '' ': false$' "${v[@]}" check-text 'ran'
printf 'check-text "open\n' >"$work/quote.vt"
check 2 '' "^velterm: $work/quote.vt:1: no closing \" quote$" "${v[@]}" run "$work/quote.vt"
printf 'run x.vt\n' >"$work/nested.vt"
check 2 '' "^velterm: $work/nested.vt:1: unknown command 'run'$" "${v[@]}" run "$work/nested.vt"
check 2 '' "^velterm: cannot read $work/missing.vt$" "${v[@]}" run "$work/missing.vt"
check 2 '' '^velterm: run: expected \[-q\] FILE' "${v[@]}" run

finish
