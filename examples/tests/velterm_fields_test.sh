# velterm's screens by name and fields by label against a demo host: fill
# (a secret from the environment kept out of the trace), field, on, and
# what each says when a field is not there.
source "$(dirname "$0")/testlib.sh"
start_host --delay 50 --password s3cret7
screens=$top/examples/demo-host/screens
v=("$bin/velterm" --port "$port" --screens "$screens")

check 2 '' '^velterm: fill: expected NAME=VALUE' "${v[@]}" fill User
check 2 '' '^velterm: fill: --env: VELNORY_SECRET_NOT_SET is not set$' env -u VELNORY_SECRET_NOT_SET "${v[@]}" fill User=demo Password=@env:VELNORY_SECRET_NOT_SET
check 2 '' '^velterm: --screens: .*missing\.json: cannot be read$' "$bin/velterm" --port "$port" --screens "$work/missing.json" on "Sign On"

check 0 '' '' "${v[@]}" on "Sign On"
check 1 '' '^velterm: on Main Menu: the screen showing is "Sign On"$' "${v[@]}" on "Main Menu"
check 1 '' '^velterm: on --timeout 100 Main Menu: the screen "Main Menu" did not show .* within 100 ms \(it showed "Sign On"\)$' "${v[@]}" on --timeout 100 "Main Menu"
check 1 '' '^velterm: field Name: no field "Name" on the screen "Sign On" \(its fields: "User", "Password"\)$' "${v[@]}" field Name
check 1 '' '^velterm: fill Nickname=x: no field "Nickname"' "${v[@]}" fill Nickname=x

cat >"$work/sign-on.vt" <<'VT'
reset-term
fill Password=@env:VELNORY_SECRET_1 User=demo
keys [enter]
on --timeout 5000 "Main Menu"
fill Selection=1
keys [enter]
on --timeout 5000 "Customer Lookup"
fill "Customer number=100003"
keys [enter]
wait "Customer 100003 found."
field Name
VT
check 0 '^7 28 30 Chen Mei$' '' env VELNORY_SECRET_1=s3cret7 "${v[@]}" --trace "$work/run.jsonl" run -q "$work/sign-on.vt"
check 1 '' 'read-only' "${v[@]}" fill Name=x
if grep -q s3cret7 "$work/run.jsonl" || ! grep -q '"masked":true,"length":7' "$work/run.jsonl"; then
  failures=$((failures + 1)); echo "FAIL: the trace shows the password, or no masked typing"; fi
# Discovery: the tab stops of the sign-on screen become a model that fills it.
"${v[@]}" reset-term >/dev/null
check 0 '' '' "$bin/velterm" --port "$port" fields --output "$work/found.json"
grep -q '"name": "User", "label": "User", "offset": \[0, 26\]' "$work/found.json" &&
  grep -q '"name": "Password", "label": "Password", "offset": \[0, 26\]' "$work/found.json" ||
  { failures=$((failures + 1)); echo "FAIL: fields found:"; cat "$work/found.json"; }
check 0 '^6 53$' '' "$bin/velterm" --port "$port" cursor  # the cursor back where it was
check 0 '^6 53 10 $' '' "${v[@]}" field User             # and nothing typed
check 0 '' '' "$bin/velterm" --port "$port" --screens "$work/found.json" fill User=demo Password=s3cret7
check 0 '' '' "$bin/velterm" --port "$port" keys "[enter]"
check 0 '' '' "${v[@]}" on --timeout 5000 "Main Menu"
check 0 '"name": "Main Menu"' '' "$bin/velterm" --port "$port" fields
check 2 '' 'fields: --key takes key names' "$bin/velterm" --port "$port" fields --key "x[tab]"
finish
