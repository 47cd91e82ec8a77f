#!/usr/bin/env bash
# Whole-command benchmark of the search driver against the usual tools, on
# trees made by make-tree.py:
#   name contains "report", case-insensitive      zvsearch vs bfs -iname
#   name ends ".txt" and size > 2000 bytes        zvsearch vs bfs -iname -size
#   content contains "kernel driver"              zvsearch vs rg -F -l -uuu
# Each command runs RUNS times round-robin; the table shows the median wall
# and CPU seconds, the number of matches and the ratio to the peer. The
# match sets are compared too (a differing set is marked).
#
# usage: bench/compare.sh [--sizes "100000 1000000"] [--runs 5] [--dir /tmp/zvbench]
#        [--make-tree PATH] [--zvsearch PATH]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sizes="100000 1000000"
runs=5
dir=/tmp/zvbench
maketree="${ZV_MAKE_TREE:-$top/bench/make-tree.py}"
zvsearch="${ZV_SEARCH:-$top/build/bench/zvsearch/zvsearch}"
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --make-tree) maketree=$2; shift 2 ;;
    --zvsearch) zvsearch=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

# The peers, installed when missing.
need=()
command -v bfs >/dev/null || need+=(bfs)
command -v rg >/dev/null || need+=(ripgrep)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}" >&2
  apt-get install -y "${need[@]}" >/dev/null
fi
if [ ! -x "$zvsearch" ]; then
  echo "building zvsearch" >&2
  cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
  cmake --build "$top/build" --target zvsearch >/dev/null
fi
[ -f "$maketree" ] || { echo "make-tree.py not found (use --make-tree)" >&2; exit 2; }
# The minimal parallel walk (bench/walkfloor.c), as the floor of a name search.
walkfloor=""
if command -v cc >/dev/null; then
  mkdir -p "$dir"
  walkfloor="$dir/walkfloor"
  cc -O2 -pthread "$top/bench/walkfloor.c" -o "$walkfloor"
fi

mkdir -p "$dir"
cores=$(nproc)
threads4=$(( cores < 4 ? cores : 4 ))
echo "machine: $cores cores; zvsearch default threads: $(( cores < 8 ? cores : 8 ))"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1,000,000-entry tree needs a million inodes and a few GiB.
enough_space() {
  local n=$1 kb inodes
  kb=$(df -Pk "$dir" | awk 'NR==2 {print $4}')
  inodes=$(df -Pi "$dir" | awk 'NR==2 {print $4}')
  [ "$kb" -gt $(( n / 1000 * 4 * 1024 )) ] && { [ "$inodes" = "-" ] || [ "$inodes" -gt $(( n * 12 / 10 )) ]; }
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

# run_cmd NAME OUTFILE CMD... : one timed run; appends "wall cpu" to $work/NAME.t
run_cmd() {
  local name=$1 out=$2; shift 2
  local t0 t1
  /usr/bin/time -f "%e %U %S" -o "$work/$name.time" "$@" >"$out" 2>/dev/null || true
  awk '{printf "%s %.3f\n", $1, $2 + $3}' "$work/$name.time" >>"$work/$name.t"
}

printf '\n| tree | search | command | wall s | cpu s | matches | vs peer |\n|---|---|---|---|---|---|---|\n' >"$work/table"

for n in $sizes; do
  tree="$dir/tree$n"
  if [ ! -d "$tree" ]; then
    if ! enough_space "$n"; then echo "not enough space for $n entries under $dir; skipped" >&2; continue; fi
    echo "making $tree" >&2
    python3 "$maketree" "$tree" --files "$n" >&2
  fi
  printf '%s\r-\r0\t9\treport\r-\rTitle name\r' "$tree" >"$work/name.zvn"
  printf '%s\r-\r0\t3\t.txt\r6\t1\t2000\r-\rTitle size\r' "$tree" >"$work/size.zvn"
  printf '%s\r-\r24\t0\tkernel driver\r-\rTitle content\r' "$tree" >"$work/content.zvn"

  # search | label | command...   (the first command of a search is the peer)
  specs=(
    "name|bfs|bfs $tree -iname *report*"
    "name|zvsearch (4 threads)|$zvsearch --threads $threads4 $work/name.zvn"
    "name|zvsearch|$zvsearch $work/name.zvn"
  )
  if [ -n "$walkfloor" ]; then
    specs+=("name|walkfloor ($threads4 threads)|$walkfloor $tree report $threads4"
            "name|walkfloor ($(( cores < 8 ? cores : 8 )) threads)|$walkfloor $tree report $(( cores < 8 ? cores : 8 ))")
  fi
  specs+=(
    "size|bfs|bfs $tree -iname *.txt -size +2000c"
    "size|zvsearch (4 threads)|$zvsearch --threads $threads4 $work/size.zvn"
    "size|zvsearch|$zvsearch $work/size.zvn"
    "content|rg -F -l -uuu|rg -F -l -uuu kernel\ driver $tree"
    "content|zvsearch|$zvsearch $work/content.zvn"
  )
  rm -f "$work"/*.t
  # One warm-up round (page cache and dentries), not counted.
  for s in "${specs[@]}"; do
    IFS='|' read -r search label cmd <<<"$s"
    if [[ "$label" == rg* ]]; then rg -F -l -uuu "kernel driver" "$tree" >/dev/null 2>&1 || true
    else set -f; $cmd >/dev/null 2>&1 || true; set +f; fi
  done
  for ((r = 0; r < runs; r++)); do
    i=0
    for s in "${specs[@]}"; do
      IFS='|' read -r search label cmd <<<"$s"
      if [[ "$label" == rg* ]]; then
        run_cmd "c$i" "$work/out$i" rg -F -l -uuu "kernel driver" "$tree"
      else
        # shellcheck disable=SC2086
        set -f; run_cmd "c$i" "$work/out$i" $cmd; set +f
      fi
      i=$((i + 1))
    done
  done
  i=0
  peer_wall=""
  for s in "${specs[@]}"; do
    IFS='|' read -r search label cmd <<<"$s"
    wall=$(awk '{print $1}' "$work/c$i.t" | median)
    cpu=$(awk '{print $2}' "$work/c$i.t" | median)
    sort "$work/out$i" >"$work/sorted$i"
    matches=$(wc -l <"$work/sorted$i")
    if [[ "$label" == walkfloor* ]]; then
      matches="$(cat "$work/out$i") (count)"
      ratio=$(awk -v a="$wall" -v b="$peer_wall" 'BEGIN {printf "%.2f", a / b}')
    elif [[ "$label" == bfs || "$label" == rg* ]]; then
      peer_wall=$wall; peer_out="$work/sorted$i"; ratio="1"
    else
      ratio=$(awk -v a="$wall" -v b="$peer_wall" 'BEGIN {printf "%.2f", a / b}')
      cmp -s "$work/sorted$i" "$peer_out" || matches="$matches (set differs)"
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$search" "$label" "$wall" "$cpu" "$matches" "$ratio" >>"$work/table"
    i=$((i + 1))
  done
done
cat "$work/table"
