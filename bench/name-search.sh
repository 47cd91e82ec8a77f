#!/usr/bin/env bash
# Name search speed, side by side in one run: our catalog search, the minimal
# parallel getdents64 walk (walkfloor.c) and bfs, for "name contains report",
# case-insensitive, at 1, 2, 4 and 8 threads. Prints medians of whole-command
# wall times taken round-robin, the ratios, and the match counts (which must
# be equal).
#
# usage: bench/name-search.sh [DEST] [RUNS]
#   DEST  tree folder (default /tmp/zvbench-fs/tree); made with
#         make-tree.py when missing: 1,000,000 entries when the disk has room,
#         else 100,000. Never inside the repository.
#   RUNS  runs per command and thread count (default 5)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-/tmp/zvbench-fs/tree}
runs=${2:-5}
work=$(mktemp -d /tmp/zv-namebench-XXXXXX)
trap 'rm -rf "$work"' EXIT

case "$dest" in "$repo"/*) echo "build the tree outside the repository" >&2; exit 2;; esac

need=()
command -v bfs >/dev/null || need+=(bfs)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  apt-get install -y -q "${need[@]}" >/dev/null
fi

if [ ! -d "$dest" ] || [ -z "$(ls -A "$dest" 2>/dev/null)" ]; then
  mkdir -p "$(dirname "$dest")"
  parent=$(dirname "$dest")
  free_kb=$(df -Pk "$parent" | awk 'NR==2 {print $4}')
  free_inodes=$(df -Pi "$parent" | awk 'NR==2 {print $4}')
  files=100000
  if [ "$free_kb" -gt $((6 * 1024 * 1024)) ] && [ "$free_inodes" -gt 2000000 ]; then files=1000000; fi
  echo "making a tree of $files entries in $dest" >&2
  python3 "$repo/bench/make-tree.py" "$dest" --files "$files" >/dev/null
fi

# The contenders.
cc -O2 -pthread "$repo/bench/walkfloor.c" -o "$work/walkfloor"
build=$repo/build-namebench
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target zv_fs zv_core zv_platform >/dev/null
g++ -std=c++20 -O2 -I"$repo" -I"$build/generated" $(pkg-config --cflags Qt6Core) -fPIC \
  "$repo/bench/catalog_search_bench.cpp" -o "$work/catsearch" \
  "$build/fs/libzv_fs.a" "$build/core/libzv_core.a" "$build/platform/libzv_platform.a" \
  $(pkg-config --libs Qt6Core) -lpthread

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# Warm the page cache once.
"$work/walkfloor" "$dest" report 4 >/dev/null

echo "cores: $(nproc); tree: $dest ($(find "$dest" | wc -l) entries incl. root); runs: $runs"
printf "%-7s %9s %9s %9s %11s %9s %s\n" threads ours_s floor_s bfs_s ours/floor ours/bfs "matches (ours floor bfs)"
for t in 1 2 4 8; do
  : >"$work/o"; : >"$work/f"; : >"$work/b"
  for ((i = 0; i < runs; i++)); do
    s=$(now); co=$("$work/catsearch" "$dest" report "$t" 2>/dev/null); e=$(now); echo "$e - $s" | bc >>"$work/o"
    s=$(now); cf=$("$work/walkfloor" "$dest" report "$t"); e=$(now); echo "$e - $s" | bc >>"$work/f"
    s=$(now); cb=$(bfs "$dest" -iname '*report*' | wc -l); e=$(now); echo "$e - $s" | bc >>"$work/b"
  done
  o=$(median <"$work/o"); f=$(median <"$work/f"); b=$(median <"$work/b")
  printf "%-7s %9.3f %9.3f %9.3f %11.2f %9.2f %s %s %s%s\n" "$t" "$o" "$f" "$b" \
    "$(echo "$o / $f" | bc -l)" "$(echo "$o / $b" | bc -l)" "$co" "$cf" "$cb" \
    "$([ "$co" = "$cf" ] && [ "$co" = "$cb" ] || echo '  MISMATCH')"
done
