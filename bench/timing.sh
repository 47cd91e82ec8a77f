# Timing helpers of the bench scripts, sourced by them (cold-walk.sh,
# volume-name.sh). The caller sets `work`, a scratch folder of its own.

# median: the median of the numbers on standard input, two decimals ("-" for none).
median() { sort -g | awk '{a[NR]=$1} END {if (NR == 0) print "-"; else if (NR%2) printf "%.2f", a[(NR+1)/2]; else printf "%.2f", (a[NR/2]+a[NR/2+1])/2}'; }
now() { date +%s.%N; }
# ratio A B: A / B, two decimals ("-" when B is 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }

# measure CPUS CACHE COMMAND: one timed command (CPUS "all" or a taskset
# list; CACHE "cold" drops the page cache first, "warm" runs the command once
# before). Prints "seconds matches cpu-seconds peak-MB". time's last line
# holds the figures: a command that fails, as bfs does on a folder it may
# not read, gets a line of its own before them.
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
  /usr/bin/time -o "$work/cpu" -f "%U %S %M" "${pin[@]}" $cmd >"$work/out" 2>/dev/null || true
  e=$(now)
  echo "$(echo "$e - $s" | bc) $(wc -l <"$work/out") $(tail -n 1 "$work/cpu" | awk '{printf "%.2f %.0f", $1 + $2, $3 / 1024}')"
}
