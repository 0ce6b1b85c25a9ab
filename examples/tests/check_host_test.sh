# velterm check-host: every check passes on the demo host and on the VT
# host, read-only and with --write; on a host whose cursor is one column off and on one whose
# rows lose their trailing blanks it names the checks that fail.
source "$(dirname "$0")/testlib.sh"

# row CHECK VERDICT ANSWER-REGEX: the table in $work/out has a line for
# CHECK with VERDICT whose rest matches ANSWER-REGEX.
row() {
  if ! grep -Eq -- "^$1 +$2 +.*$3" "$work/out"; then
    failures=$((failures + 1))
    echo "FAIL: no '$1 $2 ... $3' line in the table:"
    sed 's/^/  out: /' "$work/out"
  fi
}

# no_row VERDICT: no line of the table has VERDICT.
no_row() {
  if grep -Eq -- "^[a-z-]+ +$1 " "$work/out"; then
    failures=$((failures + 1))
    echo "FAIL: a check gave $1:"
    sed 's/^/  out: /' "$work/out"
  fi
}

start_host
v=("$bin/velterm" --port "$port")
check 0 '^16 checks: 16 pass, 0 warn, 0 fail$' '' "${v[@]}" check-host --write
for name in screen rows edges off-screen outside cursor check-cursor can-input set-timeout check-text \
            check-text-in check-text-absent answer-times type unknown-key reset; do
  row "$name" pass ''
done
row cursor pass '6, 53$'
row type pass 'inputText\(6, 53, 0, 0, "27", false\) +true; getText shows it there'
# Read-only: nothing typed, the screen as it was.
check 0 '' '' "${v[@]}" input 6 53 demo
check 0 '^13 checks: 13 pass, 0 warn, 0 fail$' '' "${v[@]}" check-host
check 0 '^demo      $' '' "${v[@]}" text 6 53 6 62
# --port after the command, as the usage gives it; a shape the host does not have fails.
check 0 '^13 checks' '' "$bin/velterm" check-host --port "$port"
check 1 '^off-screen +fail +getText\(0, 0, 21, 81\) ' \
  '^velterm: check-host --rows 20: [0-9]+ of [0-9]+ checks failed$' "${v[@]}" check-host --rows 20
# No host: status 2 and the reason.
check 2 'screen +fail .*VEL_NO_CONNECTION' '^velterm: connect to .*: connection refused$' "$bin/velterm" --port 1 check-host
# Each host in turn, each of which must stop on SIGINT.
next_host() {
  demo_host_stop || { echo "FAIL: the host did not stop on SIGINT"; failures=$((failures + 1)); }
  demo_host_start "$work/host" "$bin/velterm" "$@" || exit 1
  port=$DEMO_HOST_PORT
}

# The VT host, on a shell: every check, --write too (a reset leaves a blank
# screen there, which reads). Then a program that shows wide characters:
# its row is short by one unit each, which is a warning, not a failure.
next_host "$bin/velnory-vt-host" -- bash --norc --noprofile
check 0 '^16 checks: 16 pass, 0 warn, 0 fail$' '' "$bin/velterm" --port "$port" check-host --write
row type pass 'inputText\([0-9]+, [0-9]+, 0, 0, "27", false\) +true; getText shows it there'
next_host "$bin/velnory-vt-host" -- bash --norc --noprofile -c 'printf "\344\270\255\346\226\207 wide\nnarrow\n"; exec cat'
check 0 '^13 checks: 12 pass, 1 warn, 0 fail$' '' "$bin/velterm" --port "$port" check-host
row screen warn 'row 1 has 78 units for 80 cells: 2 wide characters take one unit each'
row check-text-in pass 'checkTextEx\(2, 1, 2, 6, "narrow"\)'

# The cursor one column off: getCursor disagrees with checkCursor.
JAVA_OPTS="${JAVA_OPTS:-} -Dvelnory.wrong=cursor" next_host "$bin/velnory-wrong-host"
check 1 . '^velterm: check-host: 1 of 13 checks failed$' "$bin/velterm" --port "$port" check-host
row cursor pass '6, 52$'
row check-cursor fail 'checkCursor\(6, 52, 0, 0\) +false where getCursor puts the cursor'

# Rows without their trailing blanks: the screen is not 24 x 80, nor a cell its cell.
JAVA_OPTS="${JAVA_OPTS:-} -Dvelnory.wrong=padding" next_host "$bin/velnory-wrong-host"
check 1 . '^velterm: check-host: [0-9]+ of 13 checks failed$' "$bin/velterm" --port "$port" check-host
row screen fail 'row 1 has 78 units, not 80: " SIGNON '
row edges fail ''
finish
