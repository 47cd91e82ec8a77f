#!/usr/bin/env bash
# Where a bench's GUI thread sleeps outside its event loop's own wait, and who
# wakes it: the bench (any command whose main thread is the GUI thread) runs
# while perf records, on every processor, the switches of that thread and its
# wake-ups with their call chains (the sleeper's, and the waker's: a lock's
# holder letting go, a pool thread ending its share of a paint). A wake-up is
# recorded where the waker calls it (sched_waking): the kernel often has the
# sleeper's own processor finish it, where sched_wakeup would name that
# processor's idle task. Each sleep is then listed with its length, what it
# waited in (the heap's lock, the memory map's lock, Qt's pool for a split
# paint, other) and the waking thread's name.
#
#   bench/gui-sleeps.sh OUT COMMAND [ARGS...]
#   bench/gui-sleeps.sh /tmp/new build/bench/results_win_bench --no-peer
#
# Writes OUT.txt (the bench's own output) and OUT.sleeps (the table and the
# longest sleeps). Root (or perf_event_paranoid -1) for the system-wide
# scheduler events; perf writes some gigabytes to OUT.data while the bench
# runs, removed once read.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OUT COMMAND [ARGS...]" >&2; exit 2; }
out=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
"$@" > "$out.txt" 2>&1 &
bench=$!
sleep 0.3
perf record -o "$out.data" -a -e sched:sched_switch --filter "prev_pid == $bench || next_pid == $bench" \
  -e sched:sched_waking --filter "pid == $bench" --call-graph dwarf,8192 -- sleep 100000 > /dev/null 2>&1 &
rec=$!
wait $bench || true
kill -INT $rec
wait $rec || true
perf script -i "$out.data" -F comm,tid,time,event,trace,ip,sym 2>/dev/null | c++filt > "$out.script"
rm -f "$out.data"
python3 "$here/gui-sleeps.py" "$out.script" "$bench" > "$out.sleeps"
rm -f "$out.script"
cat "$out.sleeps"
