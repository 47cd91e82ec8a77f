#!/usr/bin/env bash
# Content search on dense text: the zvsearch driver (and a second build with
# --baseline) beside `rg -l -F -uuu` and `grep -rl -F`, in one hyperfine run
# per search, all pinned to the same cores. The file sets, made under DIR and
# removed at the end: FILES1M text files of 1 MiB, FILES100K of 100 KB, and
# FILES16 UTF-16 little-endian files of 1 MiB with a byte-order mark (grep
# reads no UTF-16: it is left out there), and FILESLONG files of 1 MiB of
# the letter a, one of them ending in the long text a × 999 + b (a text
# whose start repeats at every byte). Every file is English-like ASCII
# text; an ASCII word ("Zelquarfinch") and a non-ASCII one ("Ökonomiezähler")
# are each put in 5 files as written and in 5 more in capitals, so a search
# without regard to case finds 10 files and a case-sensitive one 5. Searched:
# both words, without regard to case and case-sensitive (the UTF-16 set: the
# ASCII word). The table gives hyperfine's mean and standard deviation, user
# and system seconds, the ratio to rg, and the files each command found
# (counted once, outside the timing); the load average is printed before and
# after. Installs Debian's ripgrep and hyperfine when missing.
#
# usage: bench/dense-content.sh [--cores 4,5] [--runs 5] [--files1m 2000] [--files100k 20000]
#        [--files16 500] [--fileslong 10] [--sets "1m 100k utf16 long"] [--dir /tmp/zvdense]
#        [--zvsearch PATH] [--baseline BIN] [--keep]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cores=4,5
runs=5
files1m=2000
files100k=20000
files16=500
fileslong=10
sets="1m 100k utf16 long"
dir=/tmp/zvdense
zvsearch="${ZV_SEARCH:-$top/build/bench/zvsearch/zvsearch}"
baseline=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --files1m) files1m=$2; shift 2 ;;
    --files100k) files100k=$2; shift 2 ;;
    --files16) files16=$2; shift 2 ;;
    --fileslong) fileslong=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --zvsearch) zvsearch=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$zvsearch" ] || { echo "no zvsearch at $zvsearch (build the target zvsearch)" >&2; exit 2; }
for tool in rg:ripgrep hyperfine:hyperfine; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "installing ${tool#*:}" >&2
    apt-get install -y "${tool#*:}" >/dev/null
  fi
done
need=$(((files1m * 1024 + files100k * 100 + files16 * 1024 + fileslong * 1024) * 11 / 10))
free=$(df -k --output=avail "$(dirname "$dir")" | tail -n 1)
[ "$free" -gt "$need" ] || { echo "needs $need KiB free beside $dir, has $free" >&2; exit 2; }

work=$(mktemp -d)
made=0
cleanup() {
  rm -rf "$work"
  if [ "$keep" = 0 ] && [ "$made" = 1 ]; then rm -rf "$dir"; fi
}
trap cleanup EXIT
export LC_ALL=C.UTF-8

ascii=Zelquarfinch
nonascii=Ökonomiezähler
long=$(printf 'a%.0s' $(seq 999))b
if [ ! -d "$dir" ]; then
  made=1
  python3 - "$dir" "$files1m" "$files100k" "$files16" "$ascii" "$nonascii" "$fileslong" "$long" <<'EOF'
import os, random, sys
root, n1m, n100k, n16, ascii, nonascii = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]
nlong, longtext = int(sys.argv[7]), sys.argv[8]
rnd = random.Random(84)
common = ("the of and to in is that for it as was with be by on not he this are or his from at which but have an "
          "they you were her she there been one all we their has would when if so no what will more out up into "
          "do then some could them other these two may first new time people about only also over such after "
          "system data file search result value number page line table window report driver kernel module "
          "memory process thread server client network version update change").split()
def word():
    if rnd.random() < 0.7:
        return rnd.choice(common)
    return "".join(rnd.choice("etaoinshrdlcumwfgypbvk") for _ in range(rnd.randint(2, 11)))
out, n = [], 0
while n < 8 << 20:
    line = " ".join(word() for _ in range(rnd.randint(6, 16)))
    line = line[0].upper() + line[1:] + ".\n"
    out.append(line)
    n += len(line)
pool = "".join(out)
def text(size, planted):
    start = rnd.randrange(0, len(pool) - size)
    t = pool[start:start + size]
    if planted:
        at = rnd.randrange(0, size - 64)
        t = t[:at] + " " + planted + " " + t[at + len(planted) + 2:]
    return t
def plant(i):
    return (ascii, ascii.upper(), nonascii, nonascii.upper())[i // 5] if i < 20 else None
for name, count, size, utf16 in (("1m", n1m, 1 << 20, False), ("100k", n100k, 100_000, False), ("utf16", n16, 1 << 20, True)):
    d = os.path.join(root, name)
    for i in range(count):
        sub = os.path.join(d, "%03d" % (i // 500))
        os.makedirs(sub, exist_ok=True)
        p = plant(i)
        if utf16:
            p = p if p in (ascii, ascii.upper()) else None
            data = b"\xff\xfe" + text(size // 2 - 1, p).encode("utf-16-le")
        else:
            data = text(size, p).encode("utf-8")[:size]
        with open(os.path.join(sub, "f%05d.txt" % i), "wb") as f:
            f.write(data)
d = os.path.join(root, "long")
os.makedirs(d, exist_ok=True)
for i in range(nlong):
    data = "a" * (1 << 20)
    if i == 0:
        data = data[:len(data) - len(longtext)] + longtext
    with open(os.path.join(d, "l%03d.txt" % i), "w") as f:
        f.write(data)
EOF
fi
for set in $sets; do find "$dir/$set" -type f -exec cat {} + >/dev/null; done  # into the page cache

search_file() { # TEXT CASE-SENSITIVE ROOT OUT
  if [ "$2" = 1 ]; then
    printf '%s\r-\r24\t0\t%s\r25\t0\t\r-\rTitle content\r' "$3" "$1" >"$4"
  else
    printf '%s\r-\r24\t0\t%s\r-\rTitle content\r' "$3" "$1" >"$4"
  fi
}

echo "cores: $cores (taskset -c), runs: $runs; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "sets ($sets): $files1m x 1 MiB, $files100k x 100 KB, $files16 x 1 MiB UTF-16 LE, $fileslong x 1 MiB of a under $dir"
printf '| set | text | case | command | wall s (mean ± sd) | user s | system s | × rg | files |\n' >"$work/table"
printf '|---|---|---|---|---|---|---|---|---|\n' >>"$work/table"
cell=0
for set in $sets; do
  root="$dir/$set"
  texts=("$ascii" "$nonascii")
  [ "$set" = utf16 ] && texts=("$ascii")
  [ "$set" = long ] && texts=("$long")
  for text in "${texts[@]}"; do
    for cs in 0 1; do
      cell=$((cell + 1))
      if [ "$cs" = 1 ]; then q=$text; rgc=(-s); grepc=(); casename=sensitive; else q=$text; rgc=(-i); grepc=(-i); casename=insensitive; fi
      search_file "$q" "$cs" "$root" "$work/s$cell.zvn"
      names=(zvsearch) cmds=("taskset -c $cores $zvsearch $work/s$cell.zvn")
      if [ -n "$baseline" ]; then names+=(baseline); cmds+=("taskset -c $cores $baseline $work/s$cell.zvn"); fi
      names+=("rg -l ${rgc[*]} -F -uuu"); cmds+=("taskset -c $cores rg -l ${rgc[*]} -F -uuu '$q' $root")
      if [ "$set" != utf16 ]; then names+=("grep -rl ${grepc[*]} -F"); cmds+=("taskset -c $cores grep -rl ${grepc[*]} -F '$q' $root"); fi
      hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/h$cell.json" "${cmds[@]}" >/dev/null 2>&1 ||
        hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/h$cell.json" "${cmds[@]}" >/dev/null
      counts=()
      for c in "${cmds[@]}"; do counts+=("$(eval "$c" 2>/dev/null | wc -l)"); done
      python3 - "$work/h$cell.json" "$set" "$text" "$casename" "${counts[*]}" "${names[@]}" >>"$work/table" <<'EOF'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
setname, text, case, counts, names = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5].split(), sys.argv[6:]
if len(text) > 40:
    text = "%s × %d + %s" % (text[0], len(text) - 1, text[-1])
rg = next(r["mean"] for r, n in zip(res, names) if n.startswith("rg"))
for r, n, c in zip(res, names, counts):
    print("| %s | %s | %s | %s | %.3f ± %.3f | %.2f | %.2f | %.2f | %s |" % (
        setname, text, case, n, r["mean"], r["stddev"] or 0, r["user"], r["system"], r["mean"] / rg, c))
EOF
    done
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/table"
