#!/usr/bin/env bash
# Agreement of the search driver with `find` on the machine's own trees:
# every search runs RUNS times; each run's set of paths must be the same as
# the first run's and equal to the peer's. Prints one line per search (its
# runs, the distinct sets seen, the peer's count) and, when a set differs,
# the paths on one side only (at most 20 of each). Exit status 1 when any
# search disagrees or does not end within the time limit.
#
#   name contains "pack" under /usr          find /usr -xdev -iname '*pack*'
#   name contains "pack" on / (its volume)   find / -xdev -iname '*pack*'
#   content contains "exdev" under /usr/include
#                                            find ... -type f | xargs grep -ilF exdev
#   content contains "qqqzzzxxx" under /usr  find ... -type f | xargs grep -lF qqqzzzxxx
#
# usage: bench/agree.sh [--runs 10] [--zvsearch PATH] [--limit SECONDS] [--only name|content]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=10
limit=600
only=""
zvsearch="${ZV_SEARCH:-$top/build/bench/zvsearch/zvsearch}"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --zvsearch) zvsearch=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$zvsearch" ] || { echo "no zvsearch at $zvsearch (cmake --build build --target zvsearch)" >&2; exit 2; }

work=$(mktemp -d)
trap '[ -n "${ZV_AGREE_KEEP:-}" ] || rm -rf "$work"' EXIT
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), user $(id -un); $runs runs per search"

# The peer's paths, written as zvsearch writes them (backslash, line feed and
# carriage return escaped), sorted.
peer_list() {
  python3 -c '
import sys
data = sys.stdin.buffer.read().split(b"\0")
out = sorted(p.replace(b"\\", b"\\\\").replace(b"\n", b"\\n").replace(b"\r", b"\\r") for p in data if p)
sys.stdout.buffer.write(b"".join(p + b"\n" for p in out))'
}

# compare LABEL PEERFILE RUNFILES... : the verdict line and the differences.
compare() {
  python3 - "$@" <<'EOF'
import sys
label, peer_file, run_files = sys.argv[1], sys.argv[2], sys.argv[3:]
def load(p):
    with open(p, "rb") as f:
        return f.read().splitlines()
peer = set(load(peer_file))
sets, dups = [], 0
for r in run_files:
    lines = load(r)
    dups += len(lines) - len(set(lines))
    sets.append(set(lines))
distinct = []
for s in sets:
    if s not in distinct:
        distinct.append(s)
counts = sorted({len(s) for s in sets})
ok = len(distinct) == 1 and distinct[0] == peer and dups == 0
print(f"{'same' if ok else 'DIFFERENT':9} {label}: {len(sets)} runs, {len(distinct)} distinct set(s) of "
      f"{'/'.join(map(str, counts))} paths, {dups} repeated, peer {len(peer)}")
for i, s in enumerate(distinct):
    only_us, only_peer = sorted(s - peer), sorted(peer - s)
    if only_us or only_peer:
        print(f"  set {i + 1}: {len(only_us)} only in zvsearch, {len(only_peer)} only in the peer")
        for p in only_us[:20]:
            print("    + " + p.decode(errors="replace"))
        for p in only_peer[:20]:
            print("    - " + p.decode(errors="replace"))
sys.exit(0 if ok else 1)
EOF
}

status=0
# check LABEL KIND PLACE CRITERION PEER-COMMAND
check() {
  local label=$1 kind=$2 place=$3 criterion=$4 peer=$5
  [ -z "$only" ] || [ "$only" = "$kind" ] || return 0
  printf '%s\r-\r%s\r-\rTitle agree\r' "$place" "$criterion" >"$work/search.zvn"
  bash -c "$peer" 2>/dev/null | peer_list >"$work/peer" || true
  local files=() r rc start end times=""
  for ((r = 1; r <= runs; r++)); do
    start=$(date +%s.%N)
    rc=0
    timeout "$limit" "$zvsearch" "$work/search.zvn" >"$work/run$r.raw" 2>"$work/run$r.err" || rc=$?
    if [ "$rc" -eq 124 ]; then
      echo "NOT ENDED $label: run $r did not end within $limit s"
      status=1
    elif [ "$rc" -ne 0 ]; then
      echo "          run $r: exit status $rc: $(head -c 300 "$work/run$r.err")"
    fi
    end=$(date +%s.%N)
    times+=" $(printf '%.1f' "$(echo "$end - $start" | bc)")"
    sort "$work/run$r.raw" >"$work/run$r"
    files+=("$work/run$r")
  done
  compare "$label" "$work/peer" "${files[@]}" || status=1
  echo "          seconds per run:$times"
}

check "name contains pack, /usr" name /usr $'0\t9\tpack' \
  "find /usr -xdev -iname '*pack*' -print0"
check "name contains pack, / (-xdev)" name / $'0\t9\tpack' \
  "find / -xdev -iname '*pack*' -print0"
check "content contains exdev, /usr/include" content /usr/include $'24\t0\texdev' \
  "find /usr/include -xdev -type f -print0 | xargs -0 grep -ilF -Z -- exdev"
check "content contains qqqzzzxxx, /usr" content /usr $'24\t0\tqqqzzzxxx' \
  "find /usr -xdev -type f -print0 | xargs -0 grep -lF -Z -- qqqzzzxxx"
exit $status
