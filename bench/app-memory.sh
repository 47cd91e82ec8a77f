#!/usr/bin/env bash
# The application's resident memory around one large search, in a virtual
# desktop (/work/shared/tools/desktop-session or any X display):
#   before   the application started and idle, its find window open
#   results  the saved search "name contains NEEDLE" opened (it starts at
#            once), its results window shown and the process idle again
#   closed   that results window closed and the process idle again (the
#            find window stays open)
# and the same once more (a second search from the same find window's
# document: it opens in a find window of its own).
# With --refocus another program's window (xmessage) comes forward before
# each close and the results window after it, the page cache emptied in
# between (root only): the application's activation starts a check of every
# result on disk, which is still running when the window closes half a
# second later; what that check holds then goes after the window.
# Each figure is VmRSS from /proc, read once the resident size has stayed
# within 1 MB for two seconds; the peak is VmHWM. HOME and the XDG folders
# point at a new folder, so the user's settings play no part.
#
# usage: desktop-session bench/app-memory.sh [--app PATH] [--tree /tmp/zvbench/tree1m]
#        [--needle e] [--runs 2] [--refocus]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
app="$top/build/app/zelvane"
tree=/tmp/zvbench/tree1m
needle=e
runs=2
refocus=""
while [ $# -gt 0 ]; do
  case "$1" in
    --app) app=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --needle) needle=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --refocus) refocus=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "${DISPLAY:-}" ] || { echo "no display: run it inside desktop-session" >&2; exit 2; }
[ -d "$tree" ] || { echo "no tree at $tree" >&2; exit 2; }

work=$(mktemp -d /tmp/zv-appmem-XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
printf '%s\r-\r0\t9\t%s\r-\r' "$tree" "$needle" >"$work/search.zvn"

rss() { awk '/^VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status"; }
hwm() { awk '/^VmHWM/ {print int($2 / 1024)}' "/proc/$pid/status"; }
# Waits until the resident size stays within 1 MB for two seconds (at most
# two minutes), then prints it.
settled() {
  local last now same=0
  last=$(rss)
  for _ in $(seq 240); do
    sleep 0.5
    now=$(rss)
    if [ $((now - last)) -le 1 ] && [ $((last - now)) -le 1 ]; then
      same=$((same + 1))
      [ "$same" -ge 4 ] && break
    else
      same=0
    fi
    last=$now
  done
  rss
}
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort; }
# The visible window of the application whose title begins with $1 (xdotool's
# own --name also matches other names of a window).
titled() {
  local w
  for w in $(windows); do
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in "$1"*) echo "$w" ;; esac
  done | tail -1
}

"$app" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 120); do [ -n "$(windows)" ] && break; sleep 0.5; done
before=$(settled)
echo "before: $before MB"
table="| run | before MB | with results MB | closed MB | closed ÷ before | peak MB |"$'\n'"|---|---|---|---|---|---|"
for ((r = 1; r <= runs; r++)); do
  "$app" "$work/search.zvn" >/dev/null 2>&1 || true
  # A large result asks first ("Many items found"): Show All, the default
  # button. Then the results window opens ("Results for: ...").
  resultsWin="" asked=""
  for _ in $(seq 1200); do
    resultsWin=$(titled "Results for")
    [ -n "$resultsWin" ] && break
    ask=$(titled "Many items found")
    if [ -n "$ask" ] && [ "$ask" != "$asked" ]; then
      sleep 1
      xdotool windowactivate --sync "$ask" key --clearmodifiers Return 2>/dev/null
      asked=$ask
    fi
    sleep 0.5
  done
  [ -n "$resultsWin" ] || { echo "no results window" >&2; exit 1; }
  results=$(settled)
  # File > Close by its shortcut, typed into the results window once it has
  # the focus (the window manager's close button is not the application's).
  other=""
  if [ -n "$refocus" ]; then
    xmessage -geometry +0+0 other >/dev/null 2>&1 &
    other=$!
    for _ in $(seq 40); do
      w=$(xdotool search --onlyvisible --pid "$other" 2>/dev/null | head -1)
      [ -n "$w" ] && break
      sleep 0.25
    done
    xdotool windowactivate --sync "$w" 2>/dev/null
    sleep 1
    [ "$(id -u)" = 0 ] && sync && echo 3 >/proc/sys/vm/drop_caches
  fi
  xdotool windowactivate --sync "$resultsWin" 2>/dev/null
  for _ in $(seq 20); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$resultsWin" ] && break; sleep 0.25; done
  [ -n "$refocus" ] && sleep 0.5
  xdotool key --clearmodifiers ctrl+w 2>/dev/null || true
  for _ in $(seq 60); do windows | grep -qx "$resultsWin" || break; sleep 0.5; done
  windows | grep -qx "$resultsWin" && { echo "the results window did not close" >&2; exit 1; }
  closed=$(settled)
  [ -n "$other" ] && kill "$other" 2>/dev/null
  ratio=$(awk -v a="$closed" -v b="$before" 'BEGIN {printf "%.2f", a / b}')
  echo "run $r: with results $results MB, closed $closed MB, peak $(hwm) MB" >&2
  table+=$'\n'"| $r | $before | $results | $closed | $ratio | $(hwm) |"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$table"
