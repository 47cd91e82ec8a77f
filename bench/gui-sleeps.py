#!/usr/bin/env python3
# Reads perf script output of bench/gui-sleeps.sh: the GUI thread's sleeps
# (not those in the event loop's own wait), each from its switch out to the
# wake-up, by what it waited in and by the waking thread.
# usage: gui-sleeps.py SCRIPT PID
import re,sys,collections
path,pid=sys.argv[1],sys.argv[2]
ev=[]
for blk in open(path).read().split('\n\n'):
    lines=blk.strip('\n').split('\n')
    if not lines or not lines[0].strip(): continue
    m=re.match(r'\s*(.+?)\s+(\d+)\s+(\d+\.\d+):\s+(sched:\w+):\s*(.*)',lines[0])
    if not m: continue
    fr=[l.strip().split(None,1)[-1] for l in lines[1:]]
    ev.append((float(m.group(3)),m.group(1),m.group(2),m.group(4),m.group(5),fr))
ev.sort(key=lambda e:e[0])
skip=re.compile(r'(__|schedule|futex|do_|entry|x64|asm|syscall|\[unknown\]|try_to_wake|ttwu|wake_up|lll_|___|exc_|handle_|irq)')
out=[]
i=0
while i<len(ev):
    t,comm,tid,kind,trace,fr=ev[i]
    if kind=='sched:sched_switch' and ('prev_pid=%s '%pid) in trace and 'prev_state=R' not in trace:
        user=[f for f in fr if not skip.match(f)]
        idle=any(('poll' in f or 'QEventDispatcherGlib::processEvents' in f) for f in user[:4]) or any('waitForDone' in f for f in user[:3])
        # waker and switch-in
        waker=None; tin=None
        for j in range(i+1,len(ev)):
            e=ev[j]
            if waker is None and e[3] in ('sched:sched_waking','sched:sched_wakeup') and ('pid=%s '%pid) in e[4]:
                waker=(e[0],e[1],[f for f in e[5] if not skip.match(f)][:4])
            if e[3]=='sched:sched_switch' and ('next_pid=%s '%pid) in e[4]:
                tin=e[0]; break
        if tin and not idle and waker:
            slept=(waker[0]-t)*1000; total=(tin-t)*1000
            out.append((slept,total,t,' < '.join(user[:5])[:220],waker[1],' < '.join(waker[2])[:160]))
    i+=1
by=collections.defaultdict(lambda:[0,0.0,0.0])
for s,tot,t,stk,wc,ws in out:
    key=('memory-map lock' if 'rwsem_down' in stk else 'malloc lock' if re.search(r'_int_free|_int_malloc|operator new|malloc|free\b|arena|cfree',stk) else 'Qt pool (QSemaphore)' if 'QSemaphore' in stk else 'other')+' | woken by '+re.sub(r'\d+','',wc)
    b=by[key]; b[0]+=1; b[1]+=s; b[2]=max(b[2],s)
print('GUI thread sleeps outside the event loop wait, by cause and waker: count, total ms, longest ms')
for k,v in sorted(by.items(),key=lambda kv:-kv[1][1]): print(f'{v[0]:7d} {v[1]:9.1f} {v[2]:8.1f}  {k}')
print('\nlongest 15:')
for o in sorted(out,reverse=True)[:15]: print(f'{o[0]:7.1f} ms at {o[2]:.3f}: {o[3]}  <== {o[4]}: {o[5]}')
