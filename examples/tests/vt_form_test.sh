# Fields by label on the VT host: dialog --form with three fields, filled by
# their labels in another order than the form's (the VT host types only at
# the cursor, so fill walks it there with the model's move_key), the answer
# read from what dialog printed.
source "$(dirname "$0")/testlib.sh"
demo_host_start "$work/host" "$bin/velterm" "$bin/velnory-vt-host" -- bash --norc --noprofile || exit 1
port=$DEMO_HOST_PORT
v=("$bin/velterm" --port "$port" --screens "$here/screens/dialog-form.json")

check 0 '' '' "${v[@]}" wait-input --timeout 10000
form='dialog --form "Fill in:" 12 50 3 "Name:" 1 1 "" 1 10 20 0 "City:" 2 1 "" 2 10 20 0 "Code:" 3 1 "" 3 10 8 0'
check 0 '' '' "${v[@]}" keys "$form 2>answer; echo \"ANSWER:\$(tr '\\n' '|' <answer)\"[enter]"
check 0 '' '' "${v[@]}" on --timeout 10000 Who
check 1 '' 'no field "Phone" on the screen "Who"' "${v[@]}" fill Phone=1
check 0 '' '' "${v[@]}" fill Code=100003 "Name=Chen Mei" City=Chengdu
check 0 '^[0-9]+ [0-9]+ 20 Chengdu$' '' "${v[@]}" field City
check 0 '' '' "${v[@]}" keys "[enter]"
before=$failures
check 0 '' '' "${v[@]}" wait --timeout 10000 'ANSWER:Chen Mei|Chengdu|100003|'
[ "$failures" = "$before" ] || "${v[@]}" screen --format plain
finish
