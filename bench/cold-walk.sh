#!/usr/bin/env bash
# The name search on a cold and on a warm page cache, on all cores and on
# two (taskset -c 0,1), against bfs and fd in the same run:
#   zvsearch  "name contains report" (the driver, default threads)
#   bfs       bfs TREE -iname '*report*'
#   fd        fdfind -u -i report TREE
# and, with --baseline BIN, a second zvsearch build (e.g. one made from the
# main branch) beside the first, to see what a change does to both cases.
#
# Cold means: sync and drop the page cache, dentries and inodes before
# every single command (echo 3 > /proc/sys/vm/drop_caches: root only). Warm
# means: the same command run once more first, then timed. Commands run
# round-robin, RUNS times each; the table shows the median wall seconds,
# the ratios to bfs and fd, zvsearch's median CPU seconds (user + system:
# on two cores a cold walk is bound by the kernel's work per folder read)
# and the match counts (which must agree). The load average is printed at
# the start, before every cell and at the end: on a shared machine the
# figures are only comparable within one run. ZV_WALK_TRACE=1 in the
# environment makes zvsearch's walk print its watcher's every tick.
#
# usage: bench/cold-walk.sh [--runs 3] [--tree /tmp/zvbench/tree1m]
#        [--zvsearch PATH] [--baseline PATH] [--cores "all 0,1"] [--cache "cold warm"]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=3
tree=/tmp/zvbench/tree1m
zvsearch="${ZV_SEARCH:-$top/build/bench/zvsearch/zvsearch}"
baseline=""
coresets="all 0,1"
caches="cold warm"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --zvsearch) zvsearch=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --cores) coresets=$2; shift 2 ;;
    --cache) caches=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

case " $caches " in
  *" cold "*)
    if [ ! -w /proc/sys/vm/drop_caches ]; then
      echo "a cold measure drops the page cache: run as root, or pass --cache warm" >&2
      exit 2
    fi ;;
esac
if [ ! -d "$tree" ]; then
  echo "no tree at $tree: make one with bench/make-tree.py $tree --files 1000000" >&2
  exit 2
fi
if [ ! -x "$zvsearch" ]; then
  echo "no zvsearch at $zvsearch: cmake --build build -j4 --target zvsearch" >&2
  exit 2
fi
fd=$(command -v fdfind || command -v fd || true)
need=()
command -v bfs >/dev/null || need+=(bfs)
[ -n "$fd" ] || need+=(fd-find)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}" >&2
  apt-get install -y -q "${need[@]}" >/dev/null
  fd=$(command -v fdfind || command -v fd)
fi

work=$(mktemp -d /tmp/zv-coldwalk-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '%s\r-\r0\t9\treport\r-\rTitle name\r' "$tree" >"$work/name.zvn"

names=(zvsearch)
cmds=("$zvsearch $work/name.zvn")
if [ -n "$baseline" ]; then
  names+=(baseline)
  cmds+=("$baseline $work/name.zvn")
fi
names+=(bfs fd)
cmds+=("bfs $tree -iname *report*" "$fd -u -i report $tree")

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) printf "%.2f", a[(NR+1)/2]; else printf "%.2f", (a[NR/2]+a[NR/2+1])/2}'; }
now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }

# One timed command: prints "seconds matches cpu-seconds".
measure() {
  local cpus=$1 cache=$2 cmd=$3 pin=()
  [ "$cpus" = all ] || pin=(taskset -c "$cpus")
  if [ "$cache" = cold ]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
  else
    "${pin[@]}" $cmd >/dev/null 2>&1 || true
  fi
  local s e
  s=$(now)
  /usr/bin/time -o "$work/cpu" -f "%U %S" "${pin[@]}" $cmd >"$work/out" 2>/dev/null || true
  e=$(now)
  echo "$(echo "$e - $s" | bc) $(wc -l <"$work/out") $(awk '{printf "%.2f", $1 + $2}' "$work/cpu")"
}

echo "tree: $tree ($runs runs per cell; online cores: $(nproc --all))"
echo "load at start: $(uptime)"
header="| cores | cache |"
rule="|---|---|"
for n in "${names[@]}"; do
  header+=" $n s |"
  rule+="---|"
done
header+=" zvsearch/bfs | zvsearch/fd | zvsearch CPU s | matches | load |"
rule+="---|---|---|---|---|"
table="$header"$'\n'"$rule"
for cpus in $coresets; do
  for cache in $caches; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    echo "  $cpus $cache: load $(uptime | sed 's/.*load average: //')" >&2
    for i in "${!names[@]}"; do : >"$work/t$i"; : >"$work/m$i"; : >"$work/c$i"; done
    for ((r = 0; r < runs; r++)); do
      for i in "${!names[@]}"; do
        read -r secs count cpu < <(measure "$cpus" "$cache" "${cmds[$i]}")
        echo "$secs" >>"$work/t$i"
        echo "$count" >>"$work/m$i"
        echo "$cpu" >>"$work/c$i"
        echo "  $cpus $cache ${names[$i]}: $secs s, $count matches, $cpu s CPU" >&2
      done
    done
    row="| $([ "$cpus" = all ] && nproc --all || echo "$cpus") | $cache |"
    declare -A med=()
    for i in "${!names[@]}"; do
      med[${names[$i]}]=$(median <"$work/t$i")
      row+=" ${med[${names[$i]}]} |"
    done
    row+=" $(ratio "${med[zvsearch]}" "${med[bfs]}") | $(ratio "${med[zvsearch]}" "${med[fd]}") |"
    row+=" $(median <"$work/c0") |"
    counts=$(cat "$work"/m* | sort -u | tr '\n' ' ')
    row+=" ${counts% }$([ "$(cat "$work"/m* | sort -u | wc -l)" = 1 ] || echo ' (DIFFER)') | $load |"
    table+=$'\n'"$row"
  done
done
echo "load at end: $(uptime)"
echo
echo "$table"
