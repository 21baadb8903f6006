# Shared by the benchmark scripts: source it.

# The median of five runs' wall time of a command, in seconds. Exit code 1
# counts as a run (nothing found), any other failure stops the script.
median() {
  local times=()
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null || [[ $? == 1 ]] || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
