#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs them: first every
# input of each target's regressions/ folder once, then each target for a
# bounded time over its seeds (all targets side by side). Fails on any
# finding, naming the target and the input and keeping the input under
# <build>/findings/<target>/ (failing given inputs under inputs/ there).
#
#   scripts/fuzz.sh [options] [target[=input-or-folder]...]
#     no target:           every target built
#     target=PATH          only these inputs (a file or a folder), for example
#                          genapi_xml=fuzz/genapi_xml/regressions
#   --time S               fuzzing time per target (default 15; 0: regressions only)
#   --no-build             use the fuzz build as it is
#   FUZZ_BUILD_DIR         build folder (default: build/fuzz)
#   CMAKE_BUILD_PARALLEL_LEVEL  build jobs (default: number of cores); named
#                          targets are the only ones built
#   FUZZ_JOBS              targets fuzzed at once (default: number of cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds=15
do_build=1
selected=()
while (($#)); do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) selected+=("$1"); shift ;;
  esac
done

if ((do_build)); then
  # What the targets need, dependencies included (see the top CMakeLists.txt).
  components="platform/os;platform/camfw;platform/genapi;platform/korvane2;platform/ndis;platform/usbsieve;kvwrap;kvutils;testing;tessaron;drivers/pktsieve;fieldtune;tools/console-select;tools/netassign;tools/caltables"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDS_FUZZ=ON -DDS_TESTS=OFF -DDS_BENCH=OFF -DDS_COMPONENTS="$components" >/dev/null
  build_targets=()
  for s in "${selected[@]}"; do build_targets+=(--target "fuzz_${s%%=*}"); done
  cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${build_targets[@]}"
fi
list="$build/fuzz/fuzz-targets.txt"
[[ -f $list ]] || { echo "fuzz: no $list (build with DS_FUZZ=ON)" >&2; exit 1; }

declare -A bin seeds regressions chosen
order=()
while read -r name exe committed generated regs; do
  order+=("$name")
  bin[$name]=$exe
  seeds[$name]="$committed $generated"
  regressions[$name]=$regs
done <"$list"
for s in "${selected[@]}"; do
  name="${s%%=*}"
  [[ -n ${bin[$name]:-} ]] || { echo "fuzz: no target '$name' (targets: ${order[*]})" >&2; exit 1; }
  if [[ $s == *=* ]]; then
    chosen[$name]+="${s#*=} "
  else
    chosen[$name]+=""
  fi
done
targets=("${order[@]}")
((${#selected[@]})) && targets=("${!chosen[@]}")

out="$build/findings"
rm -rf "$out" "$build/fuzz-logs"
mkdir -p "$out" "$build/fuzz-logs"
# No leak reports: a target's input is done with when it returns, and
# long-lived caches (the simulated world) are not leaks.
export ASAN_OPTIONS="${FUZZ_ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:allocator_may_return_null=0}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Files the targets write go to memory where the machine has /dev/shm.
tmp="$(mktemp -d "$([[ -d /dev/shm && -w /dev/shm ]] && echo /dev/shm || echo "$build")/ds-fuzz.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
export TMPDIR="$tmp"
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048)
failures=()

# "${with_pid[@]}" FILE TARGET ARGS... runs the target with its process id
# written to FILE (the names of the network namespaces a target makes carry
# it).
# shellcheck disable=SC2016
with_pid=(sh -c 'echo $$ >"$0"; exec "$@"')

# The namespaces named with one of the targets' process ids that are still
# there 10 s after the targets ended: each is a failure (and is removed).
check_namespaces() {
  local f pid name deadline=$((SECONDS + 10)) left=()
  while :; do
    left=()
    for f in "$build"/fuzz-logs/*.pid; do
      [[ -f $f ]] || continue
      pid="$(cat "$f")"
      for name in /var/run/netns/ds-"$pid"-*; do [[ -e $name ]] && left+=("$(basename "$f" .pid) $name"); done
    done
    ((${#left[@]} == 0 || SECONDS >= deadline)) && break
    sleep 0.2
  done
  for entry in "${left[@]}"; do
    echo "fuzz: ${entry%% *} left the network namespace ${entry#* }"
    failures+=("${entry%% *}: namespace ${entry#* } left behind")
    ip netns delete "$(basename "${entry#* }")" 2>/dev/null || true
  done
}

# The stack of a finding, the frames in this tree only.
report() {
  local log="$1"
  grep -m1 -E "ERROR: |runtime error|terminate called|what\(\)|SUMMARY" "$log" | sed 's/^/    /' || true
  grep -E "^ +#[0-9]+ .* in .* $root/" "$log" | grep -v "/fuzz/" |
    sed -E "s|^ +#[0-9]+ 0x[0-9a-f]+ in ([^(]*)(\(.*\))? $root/([^ ]+).*|      \3  \1|" | uniq | head -6 || true
}

# Regressions and given inputs: each input on its own, so that every one
# that still fails is named.
run_inputs() {
  local name="$1"; shift
  local n=0 bad=0
  while IFS= read -r -d '' input; do
    n=$((n + 1))
    local log="$build/fuzz-logs/$name.$n.log"
    if ! timeout 120 "${with_pid[@]}" "$build/fuzz-logs/$name.$n.pid" "${bin[$name]}" "${limits[@]}" "$input" >"$log" 2>&1; then
      bad=$((bad + 1))
      mkdir -p "$out/$name/inputs"
      cp "$input" "$out/$name/inputs/"
      echo "fuzz: $name fails on $input"
      report "$log"
      failures+=("$name: $input")
    fi
  done < <(find "$@" -type f -print0 2>/dev/null | sort -z)
  echo "fuzz: $name: $((n - bad)) of $n inputs pass"
  return $((bad > 0))
}

for name in "${targets[@]}"; do
  if [[ -n ${chosen[$name]:-} ]]; then
    # shellcheck disable=SC2086
    run_inputs "$name" ${chosen[$name]} || true
  elif [[ -d ${regressions[$name]} ]]; then
    run_inputs "$name" "${regressions[$name]}" || true
  fi
done

# Given inputs are run alone; otherwise the targets are fuzzed.
fuzz_phase=$((seconds > 0))
for s in "${selected[@]}"; do [[ $s == *=* ]] && fuzz_phase=0; done
if ((fuzz_phase)); then
  jobs="${FUZZ_JOBS:-$(nproc)}"
  pids=() names=()
  for name in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    corpus="$build/corpus/$name"
    mkdir -p "$corpus" "$out/$name"
    dirs=("$corpus")
    for d in ${seeds[$name]}; do [[ -d $d ]] && dirs+=("$d"); done
    timeout $((seconds + 60)) "${with_pid[@]}" "$build/fuzz-logs/$name.fuzz.pid" "${bin[$name]}" "${limits[@]}" \
      -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$out/$name/" "${dirs[@]}" >"$build/fuzz-logs/$name.fuzz.log" 2>&1 &
    pids+=($!) names+=("$name")
  done
  for i in "${!pids[@]}"; do
    name="${names[$i]}"
    log="$build/fuzz-logs/$name.fuzz.log"
    if wait "${pids[$i]}"; then
      runs="$(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?')"
      echo "fuzz: $name: no finding in ${seconds}s ($runs runs)"
    else
      found="$(find "$out/$name" -maxdepth 1 -type f | head -1)"
      echo "fuzz: $name found a fault${found:+, input kept as $found} (log: $log)"
      report "$log"
      failures+=("$name: ${found:-see $log}")
    fi
  done
fi

check_namespaces

if ((${#failures[@]})); then
  echo "fuzz: ${#failures[@]} findings:" >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
echo "fuzz: no findings"
