#!/usr/bin/env bash
# Agreement of the content search with grep and rg on files that each hold a
# word once: for every word, FILES files of 0 to 3 KB of word-like text in
# UTF-8 and as many in UTF-16 little-endian (every other one with a
# byte-order mark), the word at a random place in odd-numbered files and in
# the last 30 characters of even-numbered ones (a text near a file's end, past
# its first bytes, is where a scan library that loses hits shows it); and
# an offset sweep, files of `c` × n + the word + `c` × t for n from 0 to
# OFFSETS - 1 and t from 0 to 32 (a library has lost a text some 60 bytes in
# and 9 to 23 before the end). Each word is searched RUNS times without
# regard to case and RUNS times case-sensitive by the `zvsearch` driver, each
# run a process of its own; every run must list the files `grep -rlF` lists
# (UTF-8) or `rg -uuu -a -l -F --encoding utf-16le` (UTF-16). Prints per word
# and file set the files each run found and missed, and the total; exit
# status 1 on any difference. Everything it makes is removed.
#
# usage: bench/content-sweep.sh [--files 400] [--offsets 300] [--runs 3] [--words "w1 w2"] [--zvsearch PATH]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
files=400
offsets=300
runs=3
words="Copyright Müller ΑΘΗΝΑ 0x7fffffff 東京タワー Größenordnung user@example.com john.doe@mail.example zq9ad720cnd"
zvsearch="${ZV_SEARCH:-$top/build/bench/zvsearch/zvsearch}"
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --offsets) offsets=$2; shift 2 ;;
    --words) words=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --zvsearch) zvsearch=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$zvsearch" ] || { echo "no zvsearch at $zvsearch (build the target zvsearch)" >&2; exit 2; }
if ! command -v rg >/dev/null; then
  echo "installing ripgrep" >&2
  apt-get install -y ripgrep >/dev/null
fi
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The driver's settings are the defaults.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

read -ra words <<<"$words"
checked=0 lost=0 extra=0
for i in "${!words[@]}"; do
  w=${words[$i]}
  for enc in utf8 utf16 offsets; do
    d="$work/$enc/w$i"
    python3 - "$d" "$w" "$enc" "$files" "$i" "$offsets" <<'EOF'
import os, random, sys
d, w, enc, n, seed, offsets = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
os.makedirs(d)
if enc == "offsets":
    for before in range(offsets):
        for after in range(33):
            with open(os.path.join(d, "n%03dt%02d.txt" % (before, after)), "wb") as f:
                f.write(("c" * before + w + "c" * after).encode())
    sys.exit(0)
rnd = random.Random(seed * 2 + (enc == "utf16"))
common = ("the of and to in is that for it as was with be by on not system data file search result value "
          "number page line table").split()
for i in range(n):
    size, parts = rnd.randint(0, 3000), []
    while sum(len(p) + 1 for p in parts) < size:
        parts.append(rnd.choice(common) if rnd.random() < .7 else
                     "".join(rnd.choice("etaoinshrdlcumwfgypbvk") for _ in range(rnd.randint(2, 9))))
    text = " ".join(parts)
    at = rnd.randint(0, len(text)) if i % 2 else max(0, len(text) - rnd.randint(0, 30))
    text = text[:at] + w + text[at:] + ("\n" if rnd.random() < .3 else "")
    data = text.encode() if enc == "utf8" else (b"\xff\xfe" if i % 2 else b"") + text.encode("utf-16-le")
    with open(os.path.join(d, "f%04d.txt" % i), "wb") as f:
        f.write(data)
EOF
    if [ "$enc" != utf16 ]; then
      { grep -rlF -- "$w" "$d" || true; } | sort >"$work/ref"  # a set without files lists none
    else
      { rg -uuu -a -l -F --encoding utf-16le -- "$w" "$d" || true; } | sort >"$work/ref"
    fi
    nref=$(wc -l <"$work/ref")
    line="$w $enc: peer $nref;"
    for cs in 0 1; do
      if [ "$cs" = 1 ]; then
        printf '%s\r-\r24\t0\t%s\r25\t0\t\r-\rTitle content\r' "$d" "$w" >"$work/q.zvn"
      else
        printf '%s\r-\r24\t0\t%s\r-\rTitle content\r' "$d" "$w" >"$work/q.zvn"
      fi
      line+=" $([ "$cs" = 1 ] && echo sensitive || echo insensitive):"
      for _ in $(seq "$runs"); do
        "$zvsearch" "$work/q.zvn" | sort >"$work/got"
        miss=$(comm -23 "$work/ref" "$work/got" | wc -l)
        more=$(comm -13 "$work/ref" "$work/got" | wc -l)
        checked=$((checked + nref)) lost=$((lost + miss)) extra=$((extra + more))
        line+=" $((nref - miss))"
        [ "$more" = 0 ] || line+="+$more"
      done
    done
    echo "$line"
    rm -rf "$d"
  done
done
echo "files missed: $lost of $checked; files listed that the peer did not: $extra"
[ "$lost" = 0 ] && [ "$extra" = 0 ]
