#!/usr/bin/env python3
# Agreement under a race, not speed: a folder moves while a content search
# reads below it. The tree (under /var/tmp/mtq-race/CASE): a/deep/top and its
# sibling a/deep/twin, each 100 folders of 20 files "mtq-N.txt", one in three
# holding "needle6" (in twin the other two); the search is name contains
# "mtq-" and content contains "needle6", of "/" (the catalog search of the
# volume), of the tree (the walk) or `grep -rl` of the tree. The move is made
# when the search first opens a folder below top (inotify), once, or (loop)
# made and undone over and over until the search ends, then undone.
#   moved    a/deep/top -> a/top-moved
#   aside    mv top top.old; mkdir top, filled with the same names, the text where it was not
#   swapped  top and twin change places (renameat2 RENAME_EXCHANGE)
#   renamed  in every folder below top each file takes the next one's name (as logs are rotated)
# Printed: of top's files that held the text, how many the output names
# where they were or are at the end; of all such files; the printed paths
# that name neither (another file's content decided them, or the walk met a
# folder twice); paths printed twice.
# usage: bench/moving-folder.py CASE zvsearch|zvfolder|grep [ZVSEARCH] [once|loop]
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

case, tool = sys.argv[1], sys.argv[2]
zv = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] != "-" else None
loop = len(sys.argv) > 4 and sys.argv[4] == "loop"
base = f"/var/tmp/mtq-race/{case}"
shutil.rmtree(base, ignore_errors=True)
top, twin = f"{base}/a/deep/top", f"{base}/a/deep/twin"


def fill(folder, invert):
    for d in range(100):
        os.makedirs(f"{folder}/d{d:02}", exist_ok=True)
        for f in range(20):
            with open(f"{folder}/d{d:02}/mtq-{f}.txt", "w") as o:
                o.write("x needle6 y\n" if ((d * 20 + f) % 3 == 0) != invert else "x needle y\n")


def scan():
    out = {}
    for dp, _, fn in os.walk(base):
        for n in fn:
            if n.startswith("mtq-"):
                p = os.path.join(dp, n)
                out[os.lstat(p).st_ino] = p
    return out


def marked(p):
    with open(p) as f:
        return "needle6" in f.read()


fill(top, False)
fill(twin, True)
start = {ino: p for ino, p in scan().items() if marked(p)}
moving = {ino for ino, p in start.items() if p.startswith(top + "/")}
libc = ctypes.CDLL(None, use_errno=True)
ifd = libc.inotify_init1(0)
for d in range(100):
    libc.inotify_add_watch(ifd, f"{top}/d{d:02}".encode(), 0x20)  # IN_OPEN


def rotate(forward):
    for d in range(100):
        fo = f"{top}/d{d:02}"
        order = range(19, 0, -1) if forward else range(1, 20)
        os.rename(f"{fo}/mtq-{19 if forward else 0}.txt", f"{fo}/rotated")
        for f in order:
            src, dst = (f - 1, f) if forward else (f, f - 1)
            os.rename(f"{fo}/mtq-{src}.txt", f"{fo}/mtq-{dst}.txt")
        os.rename(f"{fo}/rotated", f"{fo}/mtq-{0 if forward else 19}.txt")


def swap():
    if libc.renameat2(-100, top.encode(), -100, twin.encode(), 2) != 0:
        raise OSError(ctypes.get_errno(), "renameat2")


def act():
    if case == "moved":
        os.rename(top, f"{base}/a/top-moved")
    elif case == "aside":
        os.rename(top, top + ".old")
        fill(top, True)
    elif case == "swapped":
        swap()
    elif case == "renamed":
        rotate(True)


def undo():
    if case == "moved":
        os.rename(f"{base}/a/top-moved", top)
    elif case == "swapped":
        swap()
    elif case == "renamed":
        rotate(False)


if loop and case == "aside":
    sys.exit("aside is made once only")
home = tempfile.mkdtemp(prefix="moving-folder-")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/c", XDG_DATA_HOME=home + "/d", XDG_CACHE_HOME=home + "/k")
if tool in ("zvsearch", "zvfolder"):
    spec = f"{home}/s.zvn"
    place = "/" if tool == "zvsearch" else base
    with open(spec, "w") as o:
        o.write(place + "\r-\r0\t9\tmtq-\r24\t0\tneedle6\r-\rTitle race\r")
    cmd = [zv, spec]
else:
    cmd = ["grep", "-rl", "--include=mtq-*", "needle6", base]
t0 = time.time()
proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
os.read(ifd, 4096)  # a folder below top opened
rounds = [0]


def racer():
    act()
    while loop and proc.poll() is None:
        undo()
        act()
        rounds[0] += 1
    if loop:
        undo()


th = threading.Thread(target=racer)
th.start()
out = proc.communicate()[0]
th.join()
lines = [line for line in out.decode(errors="replace").split("\n") if line.startswith(base + "/")]
end = scan()
right = {}
for ino, p in start.items():
    right.setdefault(p, set()).add(ino)
    right.setdefault(end.get(ino, p), set()).add(ino)
found, wrong = set(), 0
for line in lines:
    if line in right:
        found |= right[line]
    else:
        wrong += 1
label = os.path.basename(cmd[0]) + (" (folder)" if tool == "zvfolder" else "")
print(f"{case:8} {label:23} top {len(moving & found)}/{len(moving)}, all {len(found & set(start))}/{len(start)}, "
      f"naming neither {wrong}, repeated {len(lines) - len(set(lines))}, {time.time() - t0:.1f} s"
      + (f", {rounds[0]} rounds" if loop else ""))
shutil.rmtree(home, ignore_errors=True)
shutil.rmtree(base, ignore_errors=True)
