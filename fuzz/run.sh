#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer, address and undefined-behaviour checks) and runs
# every fuzz target for SECONDS, all at once, each on its corpus. The corpora grow in the work
# directory; the committed seeds (fuzz/corpus/<target>/) and the data pack's files are read too.
#   fuzz/run.sh SECONDS [TARGET...]
# Environment: FUZZ_BUILD (build dir, default build-fuzz), FUZZ_WORK (default $FUZZ_BUILD/fuzz-work).
set -euo pipefail

seconds=${1:-20}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=${FUZZ_WORK:-$build/fuzz-work}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(pcx object path height driver module)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DDEMO_FUZZ=ON -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_all >/dev/null

mkdir -p "$work"
"$build/fuzz/make_seeds" "$work/seeds" >/dev/null
run=$work/runs/$(date +%Y%m%d-%H%M%S)
mkdir -p "$run"

for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t" "$run/crashes/$t"
  dirs=("$work/corpus/$t" "$work/seeds/$t")
  [ -d "$root/fuzz/corpus/$t" ] && dirs+=("$root/fuzz/corpus/$t")
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -dict="$root/fuzz/fuzz.dict" \
    -artifact_prefix="$run/crashes/$t/" "${dirs[@]}" >"$run/$t.log" 2>&1 &
done
status=0
wait || true

printf '%-8s %12s %8s %8s\n' target executions corpus crashes
for t in "${targets[@]}"; do
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$run/$t.log" | grep -o '[0-9]*$' || true)
  corpus=$(find "$work/corpus/$t" -type f | wc -l)
  crashes=$(find "$run/crashes/$t" -type f | wc -l)
  printf '%-8s %12s %8s %8s\n' "$t" "${execs:-?}" "$corpus" "$crashes"
  if [ "$crashes" -gt 0 ] || [ -z "$execs" ]; then status=1; fi
done
echo "logs and crash inputs: $run"
exit $status
