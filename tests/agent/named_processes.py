"""Starts the processes of the agent's own table and lists them.

  named_processes.py LIST

One process per name below, each named with prctl(PR_SET_NAME) and waiting
until its pid namespace ends; LIST gets a "pid<TAB>name" line for each once
all of them carry their names. The parent then exits, so the namespace's
first process (the agent) inherits them."""
import ctypes, os, signal, sys

PR_SET_NAME = 15
# An empty name (ps prints nothing between the pid and the time), a space
# inside a name, the kernel's longest name (15 bytes), then plain ones: a
# table of more rows than the lane's failing-listing case needs (eleven).
NAMES = [b"", b"kv idle", b"kv-fifteen-char"] + [b"kv-idle-%d" % n for n in range(1, 12)]

def child(name, ready):
    ctypes.CDLL(None).prctl(PR_SET_NAME, name, 0, 0, 0)
    null = os.open(os.devnull, os.O_RDWR)
    for fd in range(3):
        os.dup2(null, fd)
    os.write(ready, b".")
    os.close(ready)
    while True:
        signal.pause()

def main(list_path):
    lines = []
    for name in NAMES:
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            child(name, write_end)
        os.close(write_end)
        if os.read(read_end, 1) != b".":
            sys.exit("process %r did not start" % name)
        os.close(read_end)
        lines.append("%d\t%s\n" % (pid, name.decode()))
    with open(list_path, "w") as out:
        out.writelines(lines)

main(sys.argv[1])
