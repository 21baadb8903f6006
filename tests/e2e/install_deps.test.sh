#!/usr/bin/env bash
# tools/install-deps decides from what is present, who runs it and whether
# apt-get exists. Each case plays a machine: a fake package query, a fake id
# and a fake apt-get that records its calls and "installs" into the query's
# list, on a PATH that holds nothing else.
set -euo pipefail
source_dir=$2
script=$source_dir/tools/install-deps
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fake=$tmp/bin
mkdir -p "$fake"
cat >"$tmp/query" <<EOF
#!/bin/bash
while read -r pkg; do [[ \$pkg == "\$1" ]] && exit 0; done <"$tmp/present"
exit 1
EOF
cat >"$fake/id" <<EOF
#!/bin/bash
echo "\$FAKE_UID"
EOF
cat >"$fake/apt-get" <<EOF
#!/bin/bash
echo "apt-get \$*" >>"$tmp/calls"
[[ \$1 == install ]] || exit 0
for arg in "\$@"; do
  [[ \$arg == -* || \$arg == install || \$arg == "\$NOT_PROVIDED" ]] || echo "\$arg" >>"$tmp/present"
done
EOF
chmod +x "$tmp/query" "$fake/id" "$fake/apt-get"

everything="cmake make g++ libncurses-dev libpng-dev libgtest-dev tmux python3 xterm xvfb xdotool x11-apps
libbenchmark-dev clang libclang-rt-dev clang-format clang-tidy git xdelta3"

# case NAME UID APT(yes|no) GROUPS MISSING RC OUTPUT CALLS [NOT_PROVIDED]
#   MISSING  packages absent at the start, space-separated ("-" for none)
#   OUTPUT   text that ends a line of the output ("-" for no output at all)
#   CALLS    the apt-get calls, joined by "; " ("-" for none)
check() {
  local name=$1 uid=$2 apt=$3 groups=$4 missing=$5 want_rc=$6 want_out=$7 want_calls=$8
  local not_provided=${9:-}
  : >"$tmp/calls"
  local pkg
  : >"$tmp/present"
  for pkg in $everything; do
    [[ " $missing " == *" $pkg "* ]] || echo "$pkg" >>"$tmp/present"
  done
  if [[ $apt == yes ]]; then
    [[ -e $fake/apt-get ]] || mv "$tmp/apt-get" "$fake/apt-get"
  else
    [[ -e $tmp/apt-get ]] || mv "$fake/apt-get" "$tmp/apt-get"
  fi
  local out rc=0
  # shellcheck disable=SC2086  # the groups are separate words
  out=$(PATH=$fake FAKE_UID=$uid NOT_PROVIDED=$not_provided TAVRO_DEPS_QUERY=$tmp/query \
    /bin/bash "$script" $groups 2>&1) || rc=$?
  local calls
  calls=$(paste -sd';' "$tmp/calls" | sed 's/;/; /g')
  [[ -n $calls ]] || calls=-
  local bad=
  [[ $rc == "$want_rc" ]] || bad+=" exit $rc, not $want_rc;"
  if [[ $want_out == - ]]; then
    [[ -z $out ]] || bad+=" unexpected output;"
  else
    [[ $out$'\n' == *"$want_out"$'\n'* ]] || bad+=" no line ends in \"$want_out\";"
  fi
  [[ $calls == "$want_calls" ]] || bad+=" apt-get calls \"$calls\", not \"$want_calls\";"
  if [[ -n $bad ]]; then
    echo "FAIL $name:$bad"
    printf '%s\n' "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

install="apt-get update -qq; apt-get install -y -qq --no-install-recommends"

check "all present, as a user" 1000 yes "ci" "-" 0 - -
check "all present, as root" 0 yes "ci" "-" 0 - -
check "one missing, as root" 0 yes "test" "tmux" 0 \
  "installing tmux" "$install tmux"
check "one missing, as a user" 1000 yes "test" "tmux" 1 \
  "  sudo apt-get install tmux" -
check "two missing, one sudo line" 1000 yes "ci" "cmake clang-tidy" 1 \
  "  sudo apt-get install cmake clang-tidy" -
check "missing, no apt-get" 0 no "test" "libgtest-dev" 1 \
  "GoogleTest" -
check "no apt-get names the package" 1000 no "test" "libgtest-dev" 1 \
  "(Debian names: libgtest-dev), then run make again." -
check "the program alone needs no tests" 1000 yes "program" "libgtest-dev tmux libbenchmark-dev" 0 - -
check "no group is the program" 1000 yes "" "libncurses-dev" 1 \
  "sudo apt-get install libncurses-dev" -
check "the benchmarks need Google Benchmark and xdelta3" 1000 yes "bench" "libbenchmark-dev xdelta3 tmux" 1 \
  "sudo apt-get install libbenchmark-dev xdelta3" -
check "the fuzz targets need clang" 0 yes "fuzz" "clang libclang-rt-dev" 0 \
  "installing clang libclang-rt-dev" "$install clang libclang-rt-dev"
check "a group twice asks once" 1000 yes "test program test" "cmake" 1 \
  "sudo apt-get install cmake" -
check "installed but still absent" 0 yes "program" "libncurses-dev" 1 \
  "libncurses-dev is still not found." "$install libncurses-dev" libncurses-dev
check "unknown group" 1000 yes "tests" "-" 2 \
  "usage: tools/install-deps [program] [test] [bench] [fuzz] [ci]" -

# This machine has what make test needs, since make test got it first: the real
# checks must find it without calling any package tool.
for tool in apt-get apt dpkg dpkg-query; do
  printf '#!/bin/sh\necho %s >>"%s"\nexit 1\n' "$tool" "$tmp/real-calls" >"$tmp/bin/$tool"
  chmod +x "$tmp/bin/$tool"
done
rc=0
out=$(PATH=$tmp/bin:$PATH FAKE_UID=0 "$script" test 2>&1) || rc=$?
if [[ $rc != 0 || -n $out || -s $tmp/real-calls ]]; then
  echo "FAIL complete machine: exit $rc, calls: $(cat "$tmp/real-calls" 2>/dev/null)"
  printf '%s\n' "$out" | sed 's/^/    /'
  failures=$((failures + 1))
fi

((failures == 0)) || exit 1
echo "install_deps: ok"
