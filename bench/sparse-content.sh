#!/usr/bin/env bash
# Content search beside a sparse file: a generated tree (make-tree.py) is
# searched for "kernel driver" without, then with, a sparse file of SIZE in
# it whose only data is its last block, holding the text after a hole of
# nearly SIZE. The commands, round-robin RUNS times per phase: the zvsearch
# driver, a second zvsearch build (--baseline, e.g. one made before holes
# were skipped), `grep -rl` (which skips holes) and `rg -F -l -uuu`. A run
# still going after LIMIT seconds is ended and shown as ">LIMIT". The table
# gives the median wall and CPU seconds and the matches of each command (the
# sparse file counts once it is there); everything the script makes is
# removed at its end.
#
# usage: bench/sparse-content.sh [--size 8G] [--runs 3] [--files 20000] [--limit 120]
#        [--dir /tmp/zvsparse] [--zvsearch PATH] [--baseline BIN] [--no-rg]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=8G
runs=3
files=20000
limit=120
dir=/tmp/zvsparse
zvsearch="${ZV_SEARCH:-$top/build/bench/zvsearch/zvsearch}"
baseline=""
use_rg=1
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --zvsearch) zvsearch=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --no-rg) use_rg=0; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$zvsearch" ] || { echo "no zvsearch at $zvsearch (build the target zvsearch)" >&2; exit 2; }
if [ "$use_rg" = 1 ] && ! command -v rg >/dev/null; then
  echo "installing ripgrep" >&2
  apt-get install -y ripgrep >/dev/null
fi
[ -e "$dir" ] && { echo "$dir exists; give another --dir" >&2; exit 2; }

work=$(mktemp -d)
# shellcheck source=bench/timing.sh
. "$top/bench/timing.sh"
trap 'rm -rf "$work" "$dir"' EXIT

tree="$dir/tree"
python3 "$top/bench/make-tree.py" "$tree" --files "$files" >/dev/null
printf '%s\r-\r24\t0\tkernel driver\r-\rTitle sparse\r' "$tree" >"$work/content.zvn"

specs=("zvsearch|$zvsearch $work/content.zvn")
[ -n "$baseline" ] && specs+=("baseline|$baseline $work/content.zvn")
specs+=("grep -rl|grep -rl kernel\\ driver $tree")
[ "$use_rg" = 1 ] && specs+=("rg -F -l -uuu|rg -F -l -uuu kernel\\ driver $tree")

# one COMMAND-LINE: "seconds matches cpu-seconds", or ">LIMIT" seconds.
one() {
  local cmd=$1 s e rc=0
  s=$(now)
  eval "timeout $limit /usr/bin/time -o $work/cpu -f '%U %S' $cmd" >"$work/out" 2>/dev/null || rc=$?
  e=$(now)
  if [ "$rc" = 124 ]; then echo ">$limit - -"; return; fi
  echo "$(echo "$e - $s" | bc) $(wc -l <"$work/out") $(tail -n 1 "$work/cpu" | awk '{printf "%.2f", $1 + $2}')"
}

printf '| phase | command | wall s | cpu s | matches |\n|---|---|---|---|---|\n' >"$work/table"
for phase in without with; do
  if [ "$phase" = with ]; then
    truncate -s "$size" "$tree/sparse.img"
    bytes=$(stat -c %s "$tree/sparse.img")
    printf 'kernel driver\n' | dd of="$tree/sparse.img" bs=1 seek=$((bytes - 4096)) conv=notrunc status=none
  fi
  rm -f "$work"/r*.t
  # One warm-up round of the zvsearch driver (page cache, dentries), not counted.
  "$zvsearch" "$work/content.zvn" >/dev/null 2>&1 || true
  for ((r = 0; r < runs; r++)); do
    i=0
    for s in "${specs[@]}"; do
      one "${s#*|}" >>"$work/r$i.t"
      i=$((i + 1))
    done
  done
  i=0
  for s in "${specs[@]}"; do
    if grep -q '^>' "$work/r$i.t"; then
      # Runs ended at the limit, and the median of the others ("-" for none).
      wall="$(grep -c '^>' "$work/r$i.t") of $runs >$limit s"
      wall="$wall; $(awk '!/^>/ {print $1}' "$work/r$i.t" | median)"
      cpu=-
      matches=$(awk '!/^>/ {print $2}' "$work/r$i.t" | sort -u | tr '\n' ' ')
    else
      wall=$(awk '{print $1}' "$work/r$i.t" | median)
      cpu=$(awk '{print $3}' "$work/r$i.t" | median)
      matches=$(awk '{print $2}' "$work/r$i.t" | sort -u | tr '\n' ' ')
    fi
    printf '| %s %s | %s | %s | %s | %s |\n' "$phase" "$size" "${s%%|*}" "$wall" "$cpu" "$matches" >>"$work/table"
    i=$((i + 1))
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/table"
