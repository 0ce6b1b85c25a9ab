# velnory-demo-host --window, on the X display xvfb-run gives it: typed
# through velterm and seen in a screenshot of the window; typed in the
# window (xdotool's synthetic keys) and read through velterm; answering the
# server within its bound while the window's event thread is busy.
source "$(dirname "$0")/testlib.sh"
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run under xvfb-run"; exit 2; }

# Without a display the host says so and does not serve.
check 1 '' '^velnory-demo-host: --window needs a display, and there is none \(DISPLAY is not set\)$' \
  env -u DISPLAY "$bin/velnory-demo-host" --window --port 0

start_host --window
v=("$bin/velterm" --port "$port")
# The window opens once the host serves, and says where its grid lies.
gy=
for ((i = 0; i < 100; i++)); do
  read -r cw ch gx gy < <(sed -nE 's/.* cells of ([0-9]+) x ([0-9]+) pixels from ([0-9]+), ([0-9]+)$/\1 \2 \3 \4/p' \
    "$work/host/host.out")
  [ -n "$gy" ] && break
  sleep 0.1
done
[ -n "$gy" ] || { echo "FAIL: the host did not say where its grid is"; cat "$work/host/host.out"; exit 1; }

# bright ROW COL: how many pixels of the cell show the text's colour on the screen.
bright() {
  "$bin/velnory-window-probe" $((gx + ($2 - 1) * cw)) $((gy + ($1 - 1) * ch)) "$cw" "$ch" 33ff33
}

# shows ROW COL LEAST: within 5 s the cell has at least LEAST bright pixels
# (LEAST 0: none at all); the test fails with a screenshot otherwise.
shows() {
  local i n
  for ((i = 0; i < 25; i++)); do
    n=$(bright "$1" "$2")
    if [ "$3" = 0 ]; then [ "$n" = 0 ] && return 0; else [ "$n" -ge "$3" ] && return 0; fi
    sleep 0.2
  done
  failures=$((failures + 1))
  echo "FAIL: cell $1, $2 has $n pixels of the text's colour, not ${3/#0/none}; the window: $work/window.png"
  "$bin/velnory-window-probe" 0 0 $((gx * 2 + 80 * cw)) $((gy * 2 + 25 * ch)) 33ff33 "$work/window.png" >/dev/null
}

# Typed through velterm: the user field's cells were blank and now show the letters.
shows 6 54 0
shows 6 56 0
check 0 '' '' "${v[@]}" input 6 53 demo
shows 6 54 8
shows 6 56 8
shows 6 58 0
check 0 '^demo      $' '' "${v[@]}" text 6 53 6 62

# Typed in the window: a click gives it the keyboard (once the first key
# shows, tried again after a reset otherwise), then keys as a person's.
for ((i = 0; i < 10; i++)); do
  "${v[@]}" reset-term
  xdotool mousemove $((gx + 100)) $((gy + 100)) click 1
  xdotool type d
  "${v[@]}" wait --timeout 1000 --in 6 53 6 53 d && break
done
xdotool type --delay 20 emo
check 0 '' '' "${v[@]}" wait --in 6 53 6 62 demo
xdotool key Tab
check 0 '' '' "${v[@]}" wait-input
check 0 '^7 53$' '' "${v[@]}" cursor
xdotool type --delay 20 demo
xdotool key Return
check 0 '' '' "${v[@]}" wait "Main Menu"
shows 1 36 8

# The window's event thread busy for 5 s (Ctrl-B): a call answers as failed
# within the host's 1 s bound, not when the window is free again; then the
# host answers as before.
check 0 'Main Menu' '' "${v[@]}" text 1 1 1 80
xdotool key ctrl+b
sleep 0.5
start=$(($(date +%s%N) / 1000000))
check 1 '' '^velterm: text 1 1 1 80: no text$' "${v[@]}" text 1 1 1 80
took=$(($(date +%s%N) / 1000000 - start))
if [ "$took" -gt 3000 ]; then
  failures=$((failures + 1))
  echo "FAIL: a call while the window was busy took $took ms, more than its bound of 1 s and some"
fi
check 0 '' '' "${v[@]}" wait --timeout 15000 "Main Menu"
check 0 '^16 checks: 16 pass' '' "${v[@]}" check-host --write

finish
