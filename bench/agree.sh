#!/usr/bin/env bash
# Agreement of the search driver with `find` on the machine's own trees:
# every search runs RUNS times; each run's set of paths must be the same as
# the first run's and equal to the peer's. Prints one line per search (its
# runs, the distinct sets seen, the peer's count) and, when a set differs,
# the paths on one side only (at most 20 of each). Exit status 1 when any
# search disagrees or does not end within the time limit.
#
# The driver runs with HOME and the XDG folders in a new folder, so the
# settings are the defaults the peers assume: no special folders, 1 KB =
# 1000 bytes, ".sparsebundle" folders not entered. The peers say what the
# criteria mean, not what find's defaults happen to be: a size row never
# matches a folder (a symbolic link's size is its target's length), a date
# range ends before the next midnight, a walk does not enter another mount,
# "Invisible Items are not shown" keeps the walk out of invisible folders
# but still reports them.
#
#   name (walk of /usr, catalog search of /):
#     name contains "pack" under /usr        find /usr -xdev -iname '*pack*'
#     name contains "pack" on / (its volume) find / -xdev -iname '*pack*'
#     contains either of ".png .svg", ends in either of ".png .svg" and
#     contains either of five parts, under /usr and on /; the first
#     case-sensitive under /usr          find ... \( -iname '*.png*' -o -iname '*.svg*' \)
#     begins with, ends in, equals, matches pattern, does not contain,
#     contains (two parts), case-sensitive names, two rows together,
#     Negate conditions, Path begins with, Folder Names equals, Limit
#     Folder Depth, each under /usr
#   attr (walk of /usr):
#     Is a Folder (Yes, No), Is a Symbolic Link, File Size greater / less
#     than / equals, Modification Date on or before a day / within the
#     past, Owner ID
#   tree (a small tree this script makes in its temporary folder): names
#     with a line feed, carriage return, tab, backslash and bytes that are
#     no UTF-8; composed and decomposed names (the case folding and
#     normalisation of names); invisible folders and a ".hidden" list;
#     packages; sizes around 1 KB; symbolic links and a FIFO; dates at a
#     midnight; the Trash
#   modes (a tree this script makes, with a name of its own): folders of
#     modes 000, 311 (entered, not listed), 444 (listed, not entered) and
#     700, each holding a match and a matching folder; searched as a folder
#     and on its volume (the catalog search)
#                                          find TREE -iname '*TOKEN*'
#                                          find VOLUME -xdev -iname '*TOKEN*'
#     Run it as a normal user (e.g. runuser -u nobody -- bench/agree.sh
#     --only modes): root reads every folder whatever its mode.
#   content:
#     content contains "exdev" under /usr/include
#                                          find ... -type f | xargs grep -ilF exdev
#     content contains "qqqzzzxxx" under /usr  find ... -type f | xargs grep -lF qqqzzzxxx
#
# usage: bench/agree.sh [--runs 10] [--zvsearch PATH] [--limit SECONDS] [--only name|attr|tree|modes|content]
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
# The folders of the modes tree are opened again before the tree is removed.
trap '[ -n "${ZV_AGREE_KEEP:-}" ] || { chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"; }' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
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
# check LABEL KIND PLACE CRITERIA PEER-COMMAND (criteria: lines joined by $R)
check() {
  local label=$1 kind=$2 place=$3 criterion=$4 peer=$5
  [ -z "$only" ] || [ "$only" = "$kind" ] || return 0
  printf '%s\r-\r%s\r-\rTitle agree\r' "$place" "$criterion" >"$work/search.zvn"
  bash -c "$peer" 2>/dev/null | peer_list >"$work/peer" || true
  local files=() r rc pid stacks start end times=""
  for ((r = 1; r <= runs; r++)); do
    start=$(date +%s.%N)
    rc=0
    # A run still going at the limit has every thread's stack written down
    # before it is ended, so a rare hang leaves something to read.
    "$zvsearch" "$work/search.zvn" >"$work/run$r.raw" 2>"$work/run$r.err" &
    pid=$!
    if ! timeout "$limit" tail --pid="$pid" -s 0.01 -f /dev/null; then
      stacks="${TMPDIR:-/tmp}/agree-stuck-$pid.txt"
      gdb -p "$pid" -batch -ex "thread apply all bt" >"$stacks" 2>&1 || true
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo "NOT ENDED $label: run $r did not end within $limit s; its threads' stacks: $stacks"
      status=1
    else
      wait "$pid" || rc=$?
      [ "$rc" -eq 0 ] || echo "          run $r: exit status $rc: $(head -c 300 "$work/run$r.err")"
    fi
    end=$(date +%s.%N)
    times+=" $(printf '%.1f' "$(echo "$end - $start" | bc)")"
    sort "$work/run$r.raw" >"$work/run$r"
    files+=("$work/run$r")
  done
  compare "$label" "$work/peer" "${files[@]}" || status=1
  echo "          seconds per run:$times"
}

T=$'\t' R=$'\r'
# The common start of the peers under /usr: the entries below it, on its volume.
U="find /usr -xdev -mindepth 1"

check "name contains pack, /usr" name /usr "0${T}9${T}pack" \
  "$U -iname '*pack*' -print0"
check "name contains pack, / (-xdev)" name / "0${T}9${T}pack" \
  "find / -xdev -iname '*pack*' -print0"
PNGSVG="\\( -iname '*.png*' -o -iname '*.svg*' \\)"
FIVE="\\( -iname '*.png*' -o -iname '*.svg*' -o -iname '*.jpg*' -o -iname '*.gif*' -o -iname '*.ico*' \\)"
check "name contains either of '.png .svg', /usr" name /usr "0${T}7${T}.png .svg" "$U $PNGSVG -print0"
check "name contains either of '.png .svg', / (-xdev)" name / "0${T}7${T}.png .svg" "find / -xdev $PNGSVG -print0"
check "name ends in either of '.png .svg', /usr" name /usr "0${T}8${T}.png .svg" \
  "$U \\( -iname '*.png' -o -iname '*.svg' \\) -print0"
check "name ends in either of '.png .svg', / (-xdev)" name / "0${T}8${T}.png .svg" \
  "find / -xdev \\( -iname '*.png' -o -iname '*.svg' \\) -print0"
check "name contains either of five parts, /usr" name /usr "0${T}7${T}.png .svg .jpg .gif .ico" "$U $FIVE -print0"
check "name contains either of five parts, / (-xdev)" name / "0${T}7${T}.png .svg .jpg .gif .ico" \
  "find / -xdev $FIVE -print0"
check "case-sensitive name contains either of '.PNG .svg', /usr" name /usr "0${T}7${T}.PNG .svg${R}13${T}0${T}" \
  "$U \\( -name '*.PNG*' -o -name '*.svg*' \\) -print0"
check "name begins with lib, /usr" name /usr "0${T}2${T}lib" "$U -iname 'lib*' -print0"
check "name ends in .h, /usr" name /usr "0${T}3${T}.h" "$U -iname '*.h' -print0"
check "name equals makefile, /usr" name /usr "0${T}1${T}makefile" "$U -iname makefile -print0"
check "name matches pattern *lib*.so*, /usr" name /usr "0${T}6${T}*lib*.so*" "$U -iname '*lib*.so*' -print0"
check "name does not contain e, /usr" name /usr "0${T}4${T}e" "$U ! -iname '*e*' -print0"
check "name contains 'py lib' (both parts), /usr" name /usr "0${T}9${T}py lib" \
  "$U -iname '*py*' -iname '*lib*' -print0"
check "case-sensitive name contains Make, /usr" name /usr "0${T}0${T}Make${R}13${T}0${T}" \
  "$U -name '*Make*' -print0"
check "name contains py and is a folder, /usr" name /usr "0${T}9${T}py${R}8${T}0${T}" \
  "$U -iname '*py*' -type d -print0"
check "negated: name contains e, size > 10 KB, /usr" name /usr "0${T}9${T}e${R}6${T}1${T}10 KB${R}12${T}0${T}" \
  "$U ! -iname '*e*' ! \( ! -type d -size +10000c \) -print0"
check "path begins with /usr/share/doc, /usr" name /usr "22${T}2${T}/usr/share/doc" \
  "$U -ipath '/usr/share/doc*/*' -print0"
check "folder names equals python3, /usr" name /usr "23${T}1${T}python3" "$U -ipath '*/python3/*' -print0"
check "folder depth 2, name contains a, /usr" name /usr "0${T}9${T}a${R}20${T}0${T}2" \
  "$U -maxdepth 2 -iname '*a*' -print0"

check "is a folder, /usr" attr /usr "8${T}0${T}" "$U -type d -print0"
check "is not a folder, /usr" attr /usr "8${T}1${T}" "$U ! -type d -print0"
check "is a symbolic link, /usr" attr /usr "9${T}0${T}" "$U -type l -print0"
check "size greater than 1 MB, /usr" attr /usr "6${T}1${T}1 MB" "$U ! -type d -size +1000000c -print0"
check "size less than 1 KiB, /usr" attr /usr "6${T}0${T}1 KiB" "$U ! -type d -size -1024c -print0"
check "size equals 0, /usr" attr /usr "6${T}2${T}0" "$U ! -type d -size 0c -print0"
check "modified on or before 2024-06-01, /usr" attr /usr "4${T}2${T}2024-06-01 00:00:00" \
  "$U ! -newermt '2024-06-01 23:59:59.999999999' -print0"
now=$(date +%s)
check "modified within the past 3650 days, /usr" attr /usr "4${T}3${T}-3#3650" \
  "$U -newermt @$((now - 3650 * 86400)) ! -newermt @$((now + 1)) -print0"
check "owner ID 0 and name contains x, /usr" attr /usr "10${T}0${T}0${R}0${T}9${T}x" \
  "$U -uid 0 -iname '*x*' -print0"

tree="$work/tree"
if [ -z "$only" ] || [ "$only" = tree ]; then
  python3 - "$tree" "$XDG_DATA_HOME" <<'EOF'
import os, sys
tree, data = (os.fsencode(a) for a in sys.argv[1:3])
def f(rel, size=0, mtime=None):
    p = os.path.join(tree, rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, "wb") as fh:
        fh.write(b"x" * size)
    if mtime:
        os.utime(p, (mtime, mtime))
for n in (b"new\nline-pack", b"cr\rreturn-pack", b"tab\tpack", b"back\\slash-pack", b"bad\xff\xfe-pack",
          b"PACK\xe9", b"\xc3(-pack", b" pack space ", b"colon:pack", b"dir\nline-pack/inner-pack"):
    f(b"odd/" + n)
for n in ("Ärger", "ärger-nfc", "a\u0308rger-nfd", "ÄRGER-upper", "straße", "STRASSE", "ΣΊΣΥΦΟΣ", "σίσυφος",
          "café", "cafe\u0301-nfd", "İstanbul"):
    f(b"uni/" + n.encode())
for n in (b".dot/in-pack", b".dot-pack", b"listed/in-pack", b"listed-pack", b"vis/in-pack", b"vis/.deeper/in-pack"):
    f(b"hid/" + n)
with open(os.path.join(tree, b"hid/.hidden"), "wb") as fh:
    fh.write(b"listed\nlisted-pack\n")
for n in (b"Foo.app/in-pack", b"Bar.APP/in-pack", b"x.bundle/in-pack", b"plain/in-pack", b"Disk.sparsebundle/in-pack",
          b"Disk.SPARSEBUNDLE/in-pack"):
    f(b"pkg/" + n)
for name, size in ((b"999", 999), (b"1000", 1000), (b"1024", 1024), (b"1500", 1500)):
    f(b"size/s" + name, size)
os.symlink(b"../pkg", os.path.join(tree, b"size/dirlink"))
os.symlink(b"nowhere", os.path.join(tree, b"size/dangling"))
os.mkfifo(os.path.join(tree, b"size/fifo"))
import time
midnight = time.mktime((2024, 3, 11, 0, 0, 0, 0, 0, -1))
for name, delta in ((b"before", -1), (b"midnight", 0), (b"midnight.7", 0.7), (b"after", 1)):
    f(b"date/" + name, mtime=midnight + delta)
trash = os.path.join(data, b"Trash")
os.makedirs(os.path.join(trash, b"info"), exist_ok=True)
f(os.path.join(trash, b"files/trashed-pack"))
f(os.path.join(data, b"kept-pack"))
EOF
fi
# tf FOLDER TEST: the entries below a folder of the tree that pass TEST; the
# contents of ".sparsebundle" folders are not looked at.
tf() { echo "find $tree${1:+/$1} -mindepth 1 \( $2 -print0 \) , \( -type d -iname '*.sparsebundle' -prune \)"; }
# list PATH... : the paths given, as a peer writes them.
list() { printf "printf '%%s\\\\0' %s" "$(printf "'$tree/%s' " "$@")"; }
check "name contains pack, odd names" tree "$tree/odd" "0${T}9${T}pack" "$(tf odd "-iname '*pack*'")"
check "name contains pack, whole tree" tree "$tree" "0${T}9${T}pack" "$(tf "" "-iname '*pack*'")"
# Names compare in their decomposed, case-folded form (simple folding):
# "ä" composed or not, "Σ" and "ς" alike; "ß" is no "ss", "İ" no "i".
check "name contains ärger, composed and decomposed" tree "$tree/uni" "0${T}9${T}ärger" \
  "$(list uni/Ärger uni/ärger-nfc uni/a$'\xcc\x88'rger-nfd uni/ÄRGER-upper)"
check "name contains σίσυφος (final sigma)" tree "$tree/uni" "0${T}9${T}σίσυφος" "$(list uni/ΣΊΣΥΦΟΣ uni/σίσυφος)"
check "name contains strasse" tree "$tree/uni" "0${T}9${T}strasse" "$(list uni/STRASSE)"
check "name contains café" tree "$tree/uni" "0${T}9${T}café" "$(list uni/café uni/cafe$'\xcc\x81'-nfd)"
check "name contains istanbul" tree "$tree/uni" "0${T}9${T}istanbul" "true"
check "invisible items not shown, name contains pack" tree "$tree/hid" "0${T}9${T}pack${R}15${T}1${T}" \
  "find $tree/hid -mindepth 1 \( -type d \( -name '.*' -o -path $tree/hid/listed \) -iname '*pack*' -print0 -prune \) -o \( -type d \( -name '.*' -o -path $tree/hid/listed \) -prune \) -o -iname '*pack*' -print0"
check "invisible items exclusively shown, name contains pack" tree "$tree/hid" "0${T}9${T}pack${R}15${T}2${T}" \
  "find $tree/hid -mindepth 1 -iname '*pack*' -print0"
check "package contents not shown, name contains pack" tree "$tree/pkg" "0${T}9${T}pack${R}14${T}1${T}" \
  "find $tree/pkg -mindepth 1 \( -type d \( -iname '*.app' -o -iname '*.bundle' -o -iname '*.sparsebundle' \) -prune \) -o -iname '*pack*' -print0"
check "size greater than 1 KB, tree" tree "$tree/size" "6${T}1${T}1 KB" "find $tree/size -mindepth 1 ! -type d -size +1000c -print0"
check "size equals 1000, tree" tree "$tree/size" "6${T}2${T}1000" "find $tree/size -mindepth 1 ! -type d -size 1000c -print0"
check "size less than 1 KB, tree" tree "$tree/size" "6${T}0${T}1 KB" "find $tree/size -mindepth 1 ! -type d -size -1000c -print0"
check "is a symbolic link, tree" tree "$tree/size" "9${T}0${T}" "find $tree/size -mindepth 1 -type l -print0"
check "modified on 2024-03-10, tree" tree "$tree/date" "4${T}0${T}2024-03-10 00:00:00" "$(list date/before)"
check "modified on or after 2024-03-11, tree" tree "$tree/date" "4${T}1${T}2024-03-11 00:00:00" \
  "$(list date/midnight date/midnight.7 date/after)"
check "trashed contents not shown, name contains pack" tree "$XDG_DATA_HOME" "0${T}9${T}pack${R}16${T}1${T}" \
  "printf '%s\\0' '$XDG_DATA_HOME/kept-pack'"
check "trashed contents shown, name contains pack" tree "$XDG_DATA_HOME" "0${T}9${T}pack${R}16${T}0${T}" \
  "find $XDG_DATA_HOME -iname '*pack*' -print0"

modes="$work/modes"
token="zvmodes$$x"
if [ -z "$only" ] || [ "$only" = modes ]; then
  mkdir -p "$modes/open/deeper"
  : >"$modes/open/$token-open.txt"
  : >"$modes/open/deeper/$token-deeper.txt"
  : >"$modes/other.txt"
  for m in 000 311 444 700; do
    mkdir -p "$modes/mode-$m-$token/sub-$token"
    : >"$modes/mode-$m-$token/$token-inside.txt"
  done
  for m in 000 311 444 700; do chmod "$m" "$modes/mode-$m-$token"; done
fi
volume=$(findmnt -n -o TARGET -T "$work" 2>/dev/null || echo /)
check "name contains the token, folders of modes 000 311 444 700" modes "$modes" "0${T}9${T}$token" \
  "find $modes -mindepth 1 -iname '*$token*' -print0"
check "name contains the token, on $volume (its volume, -xdev)" modes "$volume" "0${T}9${T}$token" \
  "find $volume -xdev -iname '*$token*' -print0"

check "content contains exdev, /usr/include" content /usr/include "24${T}0${T}exdev" \
  "find /usr/include -xdev -type f -print0 | xargs -0 grep -ilF -Z -- exdev"
check "content contains qqqzzzxxx, /usr" content /usr "24${T}0${T}qqqzzzxxx" \
  "find /usr -xdev -type f -print0 | xargs -0 grep -lF -Z -- qqqzzzxxx"
exit $status
