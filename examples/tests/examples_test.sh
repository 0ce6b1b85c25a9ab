# One example automation program (lookup-c, lookup-java or lookup-py) against a demo
# host started with other credentials than the defaults: the record it
# prints, and how it fails.
source "$(dirname "$0")/testlib.sh"
example=$bin/${1:?usage: examples_test.sh lookup-c|lookup-java|lookup-terminal-java|lookup-py}
# The application answers in 50 ms; a wrong password is known after the 1 s time-out.
start_host --user alice --password 's3cret!' --delay 50
e=("$example" --port "$port" --user alice --password 's3cret!')

check 0 '^customer 100001: Ada Lindqvist, Tromsø, balance 1,204\.50$' '' "${e[@]}"
# It signs off at its end: the next run starts from the sign-on screen.
check 0 '' '' "$bin/velterm" --port "$port" check-text 'Signed off.'
check 0 '^customer 100004: Dara Ní Bhriain, Galway, balance -42\.10$' '' "${e[@]}" 100004
check 1 '' '^lookup: Customer 999999 not found\.$' "${e[@]}" 999999
check 1 '' '^lookup: sign-on failed: User or password not valid\.$' \
  "$example" --port "$port" --user alice --password wrong --timeout 1000
# lookup-terminal-java adds the reason.
check 2 '' '^lookup: no demo host on port 1(: connect to .*)?$' "$example" --port 1
check 2 '' '^usage: ' "$example" --bogus

finish
