# The README's examples as a reader copies them: its velterm lines, its C
# program, its Java JUnit test and its two Python examples, each run against
# a demo host of this test's own (its port in place of the README's 12081).
# Needs CC, JAVAC, JAVA, VELNORY_JUNIT_CONSOLE, VELNORY_JARS and
# VELNORY_LIBRARY_DIR besides testlib.sh's; a part whose tools are missing is
# left out with a note.
source "$(dirname "$0")/testlib.sh"
readme=$top/README.md
python=${VELNORY_PYTHON:-/usr/bin/python3}
libdir=${VELNORY_LIBRARY_DIR:?VELNORY_LIBRARY_DIR must name the library directory of the build}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# works COMMAND [ARGS...]: ends with 0 and says nothing on standard error.
works() {
  timeout 60 "$@" >"$work/out" 2>"$work/err"
  local got=$?
  cat "$work/out" "$work/err" >>"$work/all.out"
  [ $got = 0 ] && [ ! -s "$work/err" ] || { fail "$* -> status $got"; sed 's/^/  /' "$work/out" "$work/err"; }
}

# block LANG MARK: the first fenced block of LANG ("" for a bare fence) that
# holds MARK, with the demo host's port and the tree's paths put in.
block() {
  # Not awk under a sanitizer build's preloaded runtime, which finds faults of mawk's own.
  env -u LD_PRELOAD awk -v lang="$1" -v mark="$2" '
    !inside && $0 == "```" lang { inside = 1; text = ""; next }
    inside && $0 == "```" { if (index(text, mark)) { printf "%s", text; exit } inside = 0; next }
    inside { text = text $0 "\n" }' "$readme" |
    sed -e "s/12081/$port/g" -e "s|examples/|$top/examples/|g" -e "s|build/bin/|$bin/|g"
}
# Each example starts from the sign-on screen.
fresh() { "$bin/velterm" --port "$port" reset-term >/dev/null || fail "reset-term before $1"; }

# The failure line the README shows, where no host is (port 1).
said=$(grep -o '`velterm: [^`]*: connection refused`' "$readme" | tr -d '`')
[ -n "$said" ] || fail "no velterm failure line in the README"
check 2 '' "^${said/127.0.1.1:12081/[0-9.]+:1}\$" "$bin/velterm" --port 1 screen

start_host

# lines FILE: runs each line of a README block, this host's port given to
# the command (after the environment it sets), but watch and follow, which
# run until Ctrl-C.
lines() {
  local line env
  while read -r line; do
    [[ $line == *velterm\ watch* || $line == *trace\ follow* ]] && continue
    read -ra words <<<"${line%%#*}"
    eval "words=(${words[*]})"  # the words as the shell takes them: quotes off
    env=()
    while [[ ${words[0]} == *=* ]]; do env+=("${words[0]}"); words=("${words[@]:1}"); done
    works env "${env[@]}" "${words[0]}" --port "$port" "${words[@]:1}"
  done <"$1"
}

fresh "the velterm lines"
block "" "velterm wait \"Main Menu\"" >drive.sh
[ -s drive.sh ] || fail "no velterm block in the README"
lines drive.sh

fresh "the trace lines"
block "" "velterm trace html" >trace.sh
[ -s trace.sh ] || fail "no trace block in the README"
lines trace.sh
compgen -G "traces/velnory-*-1.jsonl" >/dev/null || fail "VELNORY_TRACE=traces wrote no trace"
[ -s run.jsonl.html ] || fail "trace html wrote no run.jsonl.html"

fresh "the C example"
block c "vel_open(NULL" >readme.c
if [ -z "${CC:-}" ]; then
  echo "note: no C compiler named (CC); the C example was not built"
else
  # A sanitizer build's library brings its runtime, of which the linker warns.
  link_says=''
  [[ ${LD_PRELOAD:-} == *asan* ]] && link_says='libasan.*warning'
  check 0 '' "$link_says" env -u LD_PRELOAD "$CC" -std=c11 -Wall -Werror -I"$top/include" -o readme-c readme.c -L"$libdir" -lvelnoryc \
    -Wl,-rpath,"$libdir"
  check 0 '' '' ./readme-c
fi

fresh "the Java example"
block java "@VelnoryTest" >SignOnTest.java
if [ -z "${VELNORY_JARS:-}" ]; then
  echo "note: no Java in this build; the JUnit example was not run"
else
  mkdir -p classes
  check 0 '' '' "$JAVAC" -Xlint:all -Werror -encoding UTF-8 -d classes -cp "$VELNORY_JARS:$VELNORY_JUNIT_CONSOLE" \
    SignOnTest.java
  # The extension starts a demo host of its own, as the README says.
  check 0 '1 tests successful' '' "$JAVA" -Djava.library.path="$libdir" -jar "$VELNORY_JUNIT_CONSOLE" \
    --disable-banner --disable-ansi-colors --fail-if-no-tests --class-path "classes:$VELNORY_JARS" \
    --select-class SignOnTest
fi

fresh "the Python example"
block python "with Terminal(port=" >readme.py
check 0 'Signed on as demo\.' '' "$python" readme.py
# The plugin's example, loaded as the README says from PYTHONPATH; its
# terminal comes from a demo host the plugin starts.
block python "def test_sign_on(terminal)" >test_readme.py
check 0 '1 passed' '' "$python" -m pytest -p velnory.pytest_plugin -p no:cacheprovider -q test_readme.py

finish
