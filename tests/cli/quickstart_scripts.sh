#!/usr/bin/env bash
# The README's two commands and their package installer, run against stub
# tools in a scratch copy of the repository's root layout:
# - tools/install-deps.sh installs only the run packages for `run`, all for
#   `test`, uses sudo only when not root, and without root and without sudo
#   names the missing packages and stops;
# - ./run.sh asks for the run packages, and without a display says that the
#   window needs one and shows the batch command instead of starting it;
# - ./test.sh asks for the test packages.
# Arguments: the hhcalc executable (unused), the source folder.
src=$(realpath "$2")
source "$(dirname "$(realpath "$0")")/lib/batch_common.sh" "$1"

# Stub commands: dpkg-query reports the packages named in $MISSING ("all" for
# every one) as not installed, id -u prints $FAKE_UID, apt-get and sudo log
# their arguments to $tmp/log.
stubs=$tmp/stubs
mkdir -p "$stubs"
for tool in grep env cat; do ln -s "$(command -v "$tool")" "$stubs/$tool"; done
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/bash
p=${!#}
[ "$MISSING" = all ] && exit 1
case " $MISSING " in *" $p "*) exit 1 ;; esac
printf 'install ok installed'
EOF
cat >"$stubs/id" <<'EOF'
#!/bin/bash
echo "$FAKE_UID"
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$LOG"
EOF
cat >"$stubs/sudo.stub" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$LOG"
exec "$@"
EOF
chmod +x "$stubs"/*
export LOG=$tmp/log

# deps WHAT UID MISSING SUDO: runs tools/install-deps.sh WHAT; sets $status,
# $out (stdout and stderr) and $log (the stub calls).
deps() {
  rm -f "$stubs/sudo" "$LOG"
  [ "$4" = sudo ] && ln -s sudo.stub "$stubs/sudo"
  out=$(PATH=$stubs FAKE_UID=$2 MISSING=$3 /bin/bash "$src/tools/install-deps.sh" "$1" 2>&1)
  status=$?
  log=$(cat "$LOG" 2>/dev/null)
}
installed() { sed -n 's/^apt-get install -y -qq --no-install-recommends //p' <<<"$log"; }

# WHAT UID MISSING SUDO | status | packages installed | sudo used
while IFS='|' read -r what uid missing sudo want_status want_installed want_sudo; do
  [ -n "$what" ] || continue
  case_name="install-deps $what as uid $uid, missing '$missing', $sudo"
  deps "$what" "$uid" "$missing" "$sudo"
  [ "$status" -eq "$want_status" ] || fail "$case_name: status $status, not $want_status: $out"
  [ "$(installed)" = "$want_installed" ] || fail "$case_name: installed '$(installed)', not '$want_installed'"
  if [ "$want_sudo" = yes ]; then
    grep -q '^sudo env DEBIAN_FRONTEND=noninteractive apt-get install' <<<"$log" || fail "$case_name: no sudo apt-get: $log"
  else
    ! grep -q '^sudo' <<<"$log" || fail "$case_name: sudo used: $log"
  fi
done <<'EOF'
run|0|cmake xvfb clang|nosudo|0|cmake|no
test|0|cmake xvfb clang|nosudo|0|cmake xvfb clang|no
run|0||nosudo|0||no
run|1000|cmake qt6-base-dev|sudo|0|cmake qt6-base-dev|yes
run|1000|cmake qt6-base-dev|nosudo|1||no
test|1000|xdotool|nosudo|1||no
EOF

# Without root and sudo the message names every missing package.
deps run 1000 "cmake qt6-base-dev" nosudo
grep -q 'apt-get install cmake qt6-base-dev' <<<"$out" || fail "the refusal does not name the packages: $out"

# What `run` installs on an empty machine: the build and the program, none of
# the test tools.
deps run 0 all nosudo
run_list=" $(installed) "
for p in cmake ninja-build g++ qt6-base-dev fonts-dejavu-core; do
  [[ $run_list == *" $p "* ]] || fail "run does not install $p: $run_list"
done
for p in libgtest-dev libbenchmark-dev xvfb xdotool imagemagick clang; do
  [[ $run_list != *" $p "* ]] || fail "run installs the test package $p: $run_list"
done
deps test 0 all nosudo
test_list=" $(installed) "
for p in cmake qt6-base-dev libgtest-dev libbenchmark-dev xvfb xdotool imagemagick clang; do
  [[ $test_list == *" $p "* ]] || fail "test does not install $p: $test_list"
done

# ./run.sh and ./test.sh in a scratch root: install-deps, cmake, ctest and the
# program are stubs that log their arguments.
root=$tmp/root
mkdir -p "$root/tools" "$root/build" "$tmp/bin"
cp "$src/run.sh" "$src/test.sh" "$root/"
printf '#!/bin/bash\necho "install-deps $*" >>"$LOG"\n' >"$root/tools/install-deps.sh"
printf '#!/bin/bash\necho "hhcalc${*:+ $*}" >>"$LOG"\n' >"$root/build/hhcalc"
printf '#!/bin/bash\necho "cmake $*" >>"$LOG"\n' >"$tmp/bin/cmake"
printf '#!/bin/bash\necho "ctest $*" >>"$LOG"\n' >"$tmp/bin/ctest"
chmod +x "$root/tools/install-deps.sh" "$root/build/hhcalc" "$tmp/bin"/*

# script ENV... -- ARGS: runs ./run.sh ARGS with only the given display variables.
script() {
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  rm -f "$LOG"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$tmp/bin:$PATH" "${envs[@]}" bash "$root/run.sh" "$@" 2>&1)
  status=$?
  log=$(cat "$LOG" 2>/dev/null)
}

script --
[ "$status" -ne 0 ] || fail "run.sh without a display ended with status 0"
grep -q 'needs a display' <<<"$out" || fail "run.sh without a display does not say that the window needs one: $out"
grep -q 'build/hhcalc --batch ' <<<"$out" || fail "run.sh without a display does not show the batch command: $out"
! grep -q '^hhcalc' <<<"$log" || fail "run.sh started the window without a display: $log"
grep -qx 'install-deps run' <<<"$log" || fail "run.sh does not ask for the run packages: $log"

# With a display of any kind, or for the options that need none, the program starts.
while IFS='|' read -r env_set args; do
  read -r -a a <<<"$args"
  # shellcheck disable=SC2086
  script $env_set -- "${a[@]}"
  [ "$status" -eq 0 ] || fail "run.sh with '$env_set' '$args' ended with status $status: $out"
  grep -qx "hhcalc${args:+ $args}" <<<"$log" || fail "run.sh with '$env_set' '$args' did not start 'hhcalc $args': $log"
done <<'EOF'
DISPLAY=:7|
WAYLAND_DISPLAY=wayland-0|my.hxl
QT_QPA_PLATFORM=offscreen|
|--batch --initial-voltage -15
|--help
|--version
EOF

rm -f "$LOG"
PATH="$tmp/bin:$PATH" bash "$root/test.sh" >/dev/null 2>&1 || fail "test.sh with stubs failed"
grep -qx 'install-deps test' "$LOG" || fail "test.sh does not ask for the test packages: $(cat "$LOG")"

finish "install-deps, run.sh and test.sh: all cases passed"
