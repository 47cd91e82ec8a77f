#!/usr/bin/env bash
# Content search where one folder holds every file, beside a tree of many
# folders: the zvsearch driver (and a second build with --baseline) beside
# `rg -l -F -uuu` in one hyperfine run per cell, every command pinned to the
# same cores, at 1, 2 and 8 cores. The sets, made under DIR and removed at the
# end: "one1m", one folder of FILES1M text files of 1 MiB; "one100k", one
# folder of FILES100K text files of 100 KB; "tree", the 100 KB files again
# (hard links: no more space, the same pages cached) in a tree of 20 folders
# of 10 folders of FILES100K/200 files each. Every file is English-like ASCII
# text; a 12-letter word ("Zelquarfinch") is put in 5 files of each set as
# written and in 5 more in capitals, so a search without regard to case finds
# 10 files and a case-sensitive one 5. `--also "/usr /"` adds folders of the
# machine, searched as they are (a volume's root by its catalog search). The
# table gives hyperfine's mean and standard deviation, user and system
# seconds, the ratio to rg and the files each command found (counted once,
# outside the timing); the load average is printed at the start, per cell
# and at the end. Installs Debian's ripgrep and hyperfine when missing.
#
# usage: bench/one-folder-content.sh [--cores "0 0,1 0-7"] [--runs 5] [--files1m 2000]
#        [--files100k 20000] [--sets "one1m one100k tree"] [--also "/usr /"]
#        [--dir /tmp/zvonefolder] [--zvsearch PATH] [--baseline BIN] [--keep]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
coresets="0 0,1 0-7"
runs=5
files1m=2000
files100k=20000
sets="one1m one100k tree"
also=""
dir=/tmp/zvonefolder
zvsearch="${ZV_SEARCH:-$top/build/bench/zvsearch/zvsearch}"
baseline=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) coresets=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --files1m) files1m=$2; shift 2 ;;
    --files100k) files100k=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --also) also=$2; shift 2 ;;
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

work=$(mktemp -d)
made=0
cleanup() {
  rm -rf "$work"
  if [ "$keep" = 0 ] && [ "$made" = 1 ]; then rm -rf "$dir"; fi
}
trap cleanup EXIT
export LC_ALL=C.UTF-8

word=Zelquarfinch
if [ ! -d "$dir" ]; then
  need=$(((files1m * 1024 + files100k * 100) * 11 / 10))
  mkdir -p "$(dirname "$dir")"
  free=$(df -k --output=avail "$(dirname "$dir")" | tail -n 1)
  [ "$free" -gt "$need" ] || { echo "needs $need KiB free beside $dir, has $free" >&2; exit 2; }
  made=1
  python3 - "$dir" "$files1m" "$files100k" "$word" <<'EOF'
import os, random, sys
root, n1m, n100k, word = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rnd = random.Random(91)
common = ("the of and to in is that for it as was with be by on not he this are or his from at which but have an "
          "they you were her she there been one all we their has would when if so no what will more out up into "
          "do then some could them other these two may first new time people about only also over such after "
          "system data file search result value number page line table window report driver kernel module "
          "memory process thread server client network version update change").split()
def w():
    if rnd.random() < 0.7:
        return rnd.choice(common)
    return "".join(rnd.choice("etaoinshrdlcumwfgypbvk") for _ in range(rnd.randint(2, 11)))
out, n = [], 0
while n < 8 << 20:
    line = " ".join(w() for _ in range(rnd.randint(6, 16)))
    line = line[0].upper() + line[1:] + ".\n"
    out.append(line)
    n += len(line)
pool = "".join(out).encode()
def text(size, planted):
    start = rnd.randrange(0, len(pool) - size)
    t = pool[start:start + size]
    if planted:
        at = rnd.randrange(0, size - 64)
        t = t[:at] + b" " + planted.encode() + b" " + t[at + len(planted) + 2:]
    return t[:size]
def plant(i, count):
    # Spread over the folder's listing: 5 as written, 5 in capitals.
    k = i * 10 // count if i % (count // 10) == 0 else -1
    return None if k < 0 else (word if k < 5 else word.upper())
for name, count, size in (("one1m", n1m, 1 << 20), ("one100k", n100k, 100_000)):
    d = os.path.join(root, name)
    os.makedirs(d, exist_ok=True)
    for i in range(count):
        with open(os.path.join(d, "f%05d.txt" % i), "wb") as f:
            f.write(text(size, plant(i, count)))
per = max(1, n100k // 200)
for i in range(n100k):
    j = i // per
    sub = os.path.join(root, "tree", "%02d" % (j // 10 % 20), "%02d" % (j % 10))
    os.makedirs(sub, exist_ok=True)
    os.link(os.path.join(root, "one100k", "f%05d.txt" % i), os.path.join(sub, "f%05d.txt" % i))
EOF
fi
for set in one1m one100k; do cat "$dir/$set"/* >/dev/null; done  # into the page cache

search_file() { # TEXT CASE-SENSITIVE ROOT OUT
  if [ "$2" = 1 ]; then
    printf '%s\r-\r24\t0\t%s\r25\t0\t\r-\rTitle content\r' "$3" "$1" >"$4"
  else
    printf '%s\r-\r24\t0\t%s\r-\rTitle content\r' "$3" "$1" >"$4"
  fi
}

echo "cores: $coresets (taskset -c), runs: $runs; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "sets: one folder of $files1m x 1 MiB, one of $files100k x 100 KB, the latter as a tree of 200 folders, under $dir"
printf '| set | cores | case | command | wall s (mean ± sd) | user s | system s | × rg | files | load |\n' >"$work/table"
printf '|---|---|---|---|---|---|---|---|---|---|\n' >>"$work/table"
cell=0
roots=()
for set in $sets; do roots+=("$dir/$set"); done
for a in $also; do roots+=("$a"); done
for root in "${roots[@]}"; do
  set=${root#"$dir/"}
  for cores in $coresets; do
    for cs in 0 1; do
      cell=$((cell + 1))
      if [ "$cs" = 1 ]; then rgc=(-s); casename=sensitive; else rgc=(-i); casename=insensitive; fi
      search_file "$word" "$cs" "$root" "$work/s$cell.zvn"
      names=(zvsearch) cmds=("taskset -c $cores $zvsearch $work/s$cell.zvn")
      if [ -n "$baseline" ]; then names+=(baseline); cmds+=("taskset -c $cores $baseline $work/s$cell.zvn"); fi
      names+=("rg -l ${rgc[*]} -F -uuu"); cmds+=("taskset -c $cores rg -l ${rgc[*]} -F -uuu $word $root")
      load=$(cut -d' ' -f1 /proc/loadavg)
      hyperfine -N -i --style none --warmup 1 --runs "$runs" --export-json "$work/h$cell.json" "${cmds[@]}" >/dev/null 2>&1 ||
        hyperfine -i --style none --warmup 1 --runs "$runs" --export-json "$work/h$cell.json" "${cmds[@]}" >/dev/null
      counts=()
      for c in "${cmds[@]}"; do counts+=("$( (eval "$c" 2>/dev/null || true) | wc -l)"); done
      python3 - "$work/h$cell.json" "$set" "$cores" "$casename" "${counts[*]}" "$load" "${names[@]}" >>"$work/table" <<'EOF'
import json, sys
res = json.load(open(sys.argv[1]))["results"]
setname, cores, case, counts, load, names = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5].split(), sys.argv[6], sys.argv[7:]
rg = next(r["mean"] for r, n in zip(res, names) if n.startswith("rg"))
for r, n, c in zip(res, names, counts):
    print("| %s | %s | %s | %s | %.3f ± %.3f | %.2f | %.2f | %.2f | %s | %s |" % (
        setname, cores, case, n, r["mean"], r["stddev"] or 0, r["user"], r["system"], r["mean"] / rg, c, load))
EOF
    done
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/table"
