#!/usr/bin/env bash
# The program of another commit against this checkout's, in one sitting: both built as Release
# with the run's profile (scripts/build-release; the other commit exported by `git archive` into a
# folder of its own), then run by turns so that a change in the machine's load falls on both:
#   - the whole headless timeline (`--headless --keys 5`), pinned to one core: user CPU seconds,
#     median of 7;
#   - the archive of the whole show (`--archive`), on four cores: wall seconds, median of 5.
# The frame logs of the two are compared first (the same frames, or the figures mean nothing).
#
#   bench/before_after.sh [commit (default facac09)] [work folder (default /tmp/q71-before-after)]
#
# CORE (default 5) is the core of the headless runs, CORES (default 2-5) those of the archive.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-facac09}
work=${2:-/tmp/q71-before-after}
core=${CORE:-5}
cores=${CORES:-2-5}
mkdir -p "$work"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-6}

# The other commit's sources, once (a folder of that commit's files is kept and reused).
if [ ! -f "$work/before/.commit" ] || [ "$(cat "$work/before/.commit")" != "$base" ]; then
  rm -rf "$work/before"
  mkdir -p "$work/before"
  git archive "$base" | tar -x -C "$work/before"
  echo "$base" > "$work/before/.commit"
fi
echo "== building $base (before) and this checkout (after)"
(cd "$work/before" && scripts/build-release build -DDEMO_TESTS=OFF > "$work/before-build.log" 2>&1)
scripts/build-release build-bench -DDEMO_TESTS=OFF > "$work/after-build.log" 2>&1
before=$work/before/build
after=$PWD/build-bench

"$before/runner/demo" --headless --data "$before/data" --keys 5 --frame-log "$work/before.log" > /dev/null
"$after/runner/demo" --headless --data "$after/data" --keys 5 --frame-log "$work/after.log" > /dev/null
cmp -s "$work/before.log" "$work/after.log" || { echo "the frame logs differ" >&2; exit 1; }

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
: > "$work/headless.tsv"
: > "$work/archive.tsv"
echo "== whole headless run, pinned to core $core: 7 of each by turns (user CPU s, wall s)"
for round in 1 2 3 4 5 6 7; do
  for side in before after; do
    dir=$before
    [ $side = after ] && dir=$after
    /usr/bin/time -f "$side %U %e" -o "$work/time.txt" taskset -c "$core" \
      "$dir/runner/demo" --headless --data "$dir/data" --keys 5 > /dev/null
    cat "$work/time.txt" | tee -a "$work/headless.tsv"
  done
done
echo "== archive of the whole show on cores $cores: 5 of each by turns (wall s, CPU s)"
for round in 1 2 3 4 5; do
  for side in before after; do
    dir=$before
    [ $side = after ] && dir=$after
    rm -f "$work/archive.mkv"
    /usr/bin/time -f "$side %e %U %S" -o "$work/time.txt" taskset -c "$cores" \
      "$dir/runner/demo" --headless --data "$dir/data" --keys 5 --archive "$work/archive.mkv" > /dev/null
    cat "$work/time.txt" | tee -a "$work/archive.tsv"
  done
done
rm -f "$work/archive.mkv"
for side in before after; do
  user=$(awk -v s=$side '$1 == s {print $2}' "$work/headless.tsv" | median)
  wall=$(awk -v s=$side '$1 == s {print $2}' "$work/archive.tsv" | median)
  echo "$side: headless run $user s user CPU (median of 7); archive $wall s wall (median of 5)"
  eval "${side}_user=$user ${side}_wall=$wall"
done
awk -v a="$before_user" -v b="$after_user" -v c="$before_wall" -v d="$after_wall" \
  'BEGIN {printf "headless run %.2fx faster, archive %.2fx faster\n", a / b, c / d}'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
