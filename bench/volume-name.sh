#!/usr/bin/env bash
# Name searches of a whole volume (the catalog search of its mount, "/" by
# default) with the textual verbs that take several parts, beside bfs with
# the same OR on the same mount, in the same run:
#   contains   name contains ".png"                 bfs ROOT -xdev -mindepth 1 -iname '*.png*'
#   either     name contains either of ".png .svg"  bfs ... \( -iname '*.png*' -o -iname '*.svg*' \)
#   five       contains either of five parts        bfs ... with five -iname, joined by -o
#   ends       name ends in either of ".png .svg"   bfs ... \( -iname '*.png' -o -iname '*.svg' \)
# The verbs ignore case (the default), so bfs takes -iname. "contains" is
# the single-part verb the either-of verbs are measured against: each
# search's ratio to bfs (medians of the per-round ratios) beside the one of
# "contains" in the same cell tells whether the either-of verbs take the
# same road.
#
# Cold means: sync and drop the page cache, dentries and inodes before
# every single command (root only); warm: the same command run once more
# first. Commands run round-robin, RUNS times each, on all cores and on two
# (taskset -c 0,1). --baseline BIN adds a second zvsearch build (e.g. one
# made from main) after each zvsearch run; --baseline-cache limits it to
# some caches (an old build that takes every entry through the item test is
# slow). On a machine shared with other work the load moves: compare the
# ratios of one run, and read the load printed per cell. Match counts of
# zvsearch and bfs are printed per cell: files that other programs make
# or remove on the volume while it runs move them a little.
#
# usage: bench/volume-name.sh [--runs 3] [--root /] [--zvsearch PATH] [--baseline PATH]
#        [--baseline-cache "warm"] [--cores "all 0,1"] [--cache "cold warm"]
#        [--searches "contains either five ends"]
set -euo pipefail
set -f  # the commands below are split into words, never globbed
top=$(cd "$(dirname "$0")/.." && pwd)
runs=3
root=/
zvsearch="${ZV_SEARCH:-$top/build/bench/zvsearch/zvsearch}"
baseline=""
basecaches="cold warm"
coresets="all 0,1"
caches="cold warm"
searches="contains either five ends"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    --zvsearch) zvsearch=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --baseline-cache) basecaches=$2; shift 2 ;;
    --cores) coresets=$2; shift 2 ;;
    --cache) caches=$2; shift 2 ;;
    --searches) searches=$2; shift 2 ;;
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
[ -x "$zvsearch" ] || { echo "no zvsearch at $zvsearch: cmake --build build --target zvsearch" >&2; exit 2; }
if ! command -v bfs >/dev/null; then
  echo "this bench compares with bfs: installing Debian's bfs (apt-get install -y bfs)" >&2
  apt-get install -y -q bfs >/dev/null
fi

work=$(mktemp -d /tmp/zv-volname-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The driver's settings are the defaults: HOME and the XDG folders are new.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# search NAME: sets `verb`, `object` and `peer` (bfs's expression).
search() {
  case "$1" in
    contains) verb=9 object=".png" peer="-iname *.png*" ;;
    either) verb=7 object=".png .svg" peer="( -iname *.png* -o -iname *.svg* )" ;;
    five)
      verb=7 object=".png .svg .jpg .gif .ico"
      peer="( -iname *.png* -o -iname *.svg* -o -iname *.jpg* -o -iname *.gif* -o -iname *.ico* )" ;;
    ends) verb=8 object=".png .svg" peer="( -iname *.png -o -iname *.svg )" ;;
    *) echo "unknown search $1" >&2; exit 2 ;;
  esac
}

. "$top/bench/timing.sh"

echo "root: $root ($runs runs per cell; online cores: $(nproc --all); $(bfs --version | head -1))"
echo "load at start: $(uptime)"
withbase=$([ -n "$baseline" ] && echo 1 || echo 0)
header="| search | cores | cache | zvsearch s | bfs s | zvsearch/bfs |"
rule="|---|---|---|---|---|---|"
if [ "$withbase" = 1 ]; then
  header+=" baseline s | baseline/bfs |"
  rule+="---|---|"
fi
header+=" zvsearch CPU s | matches zvsearch / bfs$([ "$withbase" = 1 ] && echo " / baseline" || true) | load |"
rule+="---|---|---|"
table="$header"$'\n'"$rule"
for cpus in $coresets; do
  for cache in $caches; do
    usebase=0
    if [ "$withbase" = 1 ]; then case " $basecaches " in *" $cache "*) usebase=1 ;; esac; fi
    for name in $searches; do
      search "$name"
      printf '%s\r-\r0\t%s\t%s\r-\rTitle volume\r' "$root" "$verb" "$object" >"$work/$name.zvn"
      names=(zvsearch bfs)
      cmds=("$zvsearch $work/$name.zvn" "bfs $root -xdev -mindepth 1 $peer")
      if [ "$usebase" = 1 ]; then
        names+=(baseline)
        cmds+=("$baseline $work/$name.zvn")
      fi
      load=$(cut -d' ' -f1 /proc/loadavg)
      echo "  $name $cpus $cache: load $(uptime | sed 's/.*load average: //')" >&2
      for i in "${!names[@]}"; do : >"$work/t$i"; : >"$work/m$i"; : >"$work/c$i"; done
      : >"$work/rz"; : >"$work/rb"
      for ((r = 0; r < runs; r++)); do
        declare -A secsOf=()
        for i in "${!names[@]}"; do
          read -r secs count cpu _ < <(measure "$cpus" "$cache" "${cmds[$i]}")
          secsOf[$i]=$secs
          echo "$secs" >>"$work/t$i"
          echo "$count" >>"$work/m$i"
          echo "$cpu" >>"$work/c$i"
          echo "    ${names[$i]}: $secs s, $count matches, $cpu s CPU" >&2
        done
        # Ratios within one round: the load moves less within a round.
        ratio "${secsOf[0]}" "${secsOf[1]}" >>"$work/rz"; echo >>"$work/rz"
        if [ "$usebase" = 1 ]; then
          ratio "${secsOf[2]}" "${secsOf[1]}" >>"$work/rb"
          echo >>"$work/rb"
        fi
      done
      row="| $name | $([ "$cpus" = all ] && nproc --all || echo "$cpus") | $cache |"
      row+=" $(median <"$work/t0") | $(median <"$work/t1") | $(median <"$work/rz") |"
      if [ "$withbase" = 1 ]; then
        if [ "$usebase" = 1 ]; then row+=" $(median <"$work/t2") | $(median <"$work/rb") |"; else row+=" - | - |"; fi
      fi
      counts="$(sort -u "$work/m0" | tr '\n' ' ')/ $(sort -u "$work/m1" | tr '\n' ' ')"
      if [ "$usebase" = 1 ]; then counts+="/ $(sort -u "$work/m2" | tr '\n' ' ')"; fi
      row+=" $(median <"$work/c0") | $counts| $load |"
      table+=$'\n'"$row"
    done
  done
done
echo "load at end: $(uptime)"
echo
echo "$table"
