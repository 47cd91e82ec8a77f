#!/usr/bin/env bash
# The name search on a cold and on a warm page cache, on all cores and on
# two (taskset -c 0,1), against bfs and fd in the same run:
#   zvsearch  "name contains NEEDLE" (the driver, default threads)
#   bfs       bfs TREE -iname '*NEEDLE*'
#   fd        fdfind -u -i NEEDLE TREE
# NEEDLE is "report" (48k matches in the 1M tree) unless --needle says
# otherwise ("e": 758k matches, where holding the results dominates).
# and, with --baseline BIN, a second zvsearch build (e.g. one made from the
# main branch) beside the first, to see what a change does to both cases.
#
# Cold means: sync and drop the page cache, dentries and inodes before
# every single command (echo 3 > /proc/sys/vm/drop_caches: root only). Warm
# means: the same command run once more first, then timed. Commands run
# round-robin, RUNS times each; the table shows the median wall seconds,
# the medians of the per-round ratios to bfs and fd (zvsearch's, and the
# baseline's after a slash), zvsearch's median CPU seconds (user + system:
# on two cores a cold walk is bound by the kernel's work per folder read),
# the median peak resident size of zvsearch (and the baseline) in MB, and
# the match counts (which must agree). The load average is printed at
# the start, before every cell and at the end: on a shared machine the
# figures are only comparable within one run. ZV_WALK_TRACE=1 in the
# environment makes zvsearch's walk print its watcher's every tick.
#
# usage: bench/cold-walk.sh [--runs 3] [--tree /tmp/zvbench/tree1m] [--needle report]
#        [--zvsearch PATH] [--baseline PATH] [--cores "all 0,1"] [--cache "cold warm"]
set -euo pipefail
set -f  # the commands below are split into words, never globbed
top=$(cd "$(dirname "$0")/.." && pwd)
runs=3
tree=/tmp/zvbench/tree1m
needle=report
zvsearch="${ZV_SEARCH:-$top/build/bench/zvsearch/zvsearch}"
baseline=""
coresets="all 0,1"
caches="cold warm"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --needle) needle=$2; shift 2 ;;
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
printf '%s\r-\r0\t9\t%s\r-\rTitle name\r' "$tree" "$needle" >"$work/name.zvn"

names=(zvsearch)
cmds=("$zvsearch $work/name.zvn")
if [ -n "$baseline" ]; then
  names+=(baseline)
  cmds+=("$baseline $work/name.zvn")
fi
names+=(bfs fd)
cmds+=("bfs $tree -mindepth 1 -iname *$needle*" "$fd -u -i $needle $tree")

. "$top/bench/timing.sh"

echo "tree: $tree ($runs runs per cell; online cores: $(nproc --all))"
echo "load at start: $(uptime)"
header="| cores | cache |"
rule="|---|---|"
for n in "${names[@]}"; do
  header+=" $n s |"
  rule+="---|"
done
header+=" zvsearch/bfs | zvsearch/fd | zvsearch CPU s | peak MB | matches | load |"
rule+="---|---|---|---|---|---|"
table="$header"$'\n'"$rule"
# The index of a command by name (-1 when absent).
at() { local i; for i in "${!names[@]}"; do [ "${names[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
ib=$(at bfs) ifd=$(at fd) ibase=$(at baseline)
for cpus in $coresets; do
  for cache in $caches; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    echo "  $cpus $cache: load $(uptime | sed 's/.*load average: //')" >&2
    for i in "${!names[@]}"; do : >"$work/t$i"; : >"$work/m$i"; : >"$work/c$i"; : >"$work/p$i"; done
    : >"$work/rb"; : >"$work/rf"; : >"$work/xb"; : >"$work/xf"
    for ((r = 0; r < runs; r++)); do
      declare -A secsOf=()
      for i in "${!names[@]}"; do
        read -r secs count cpu peak < <(measure "$cpus" "$cache" "${cmds[$i]}")
        secsOf[$i]=$secs
        echo "$secs" >>"$work/t$i"
        echo "$count" >>"$work/m$i"
        echo "$cpu" >>"$work/c$i"
        echo "$peak" >>"$work/p$i"
        echo "  $cpus $cache ${names[$i]}: $secs s, $count matches, $cpu s CPU, $peak MB" >&2
      done
      # Ratios within one round: the load moves less within a round than
      # between rounds.
      ratio "${secsOf[0]}" "${secsOf[$ib]}" >>"$work/rb"; echo >>"$work/rb"
      ratio "${secsOf[0]}" "${secsOf[$ifd]}" >>"$work/rf"; echo >>"$work/rf"
      if [ "$ibase" -ge 0 ]; then
        ratio "${secsOf[$ibase]}" "${secsOf[$ib]}" >>"$work/xb"; echo >>"$work/xb"
        ratio "${secsOf[$ibase]}" "${secsOf[$ifd]}" >>"$work/xf"; echo >>"$work/xf"
      fi
    done
    row="| $([ "$cpus" = all ] && nproc --all || echo "$cpus") | $cache |"
    for i in "${!names[@]}"; do row+=" $(median <"$work/t$i") |"; done
    if [ "$ibase" -ge 0 ]; then
      row+=" $(median <"$work/rb") / $(median <"$work/xb") | $(median <"$work/rf") / $(median <"$work/xf") |"
      row+=" $(median <"$work/c0") / $(median <"$work/c$ibase") | $(median <"$work/p0") / $(median <"$work/p$ibase") |"
    else
      row+=" $(median <"$work/rb") | $(median <"$work/rf") | $(median <"$work/c0") | $(median <"$work/p0") |"
    fi
    counts=$(for i in "${!names[@]}"; do cat "$work/m$i"; done | sort -u | tr '\n' ' ')
    row+=" ${counts% }$([ "$(echo "$counts" | wc -w)" = 1 ] || echo ' (DIFFER)') | $load |"
    table+=$'\n'"$row"
  done
done
echo "load at end: $(uptime)"
echo
echo "$table"
