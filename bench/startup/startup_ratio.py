#!/usr/bin/env python3
"""Start-up and idle memory of the program's shell against a bare WebKitGTK window.

Start-up is the time from process start to the page's first answered call: once with a page of a
few lines (the testbed asks for the version through the bridge; the bare window posts a message),
once with the whole built page (the program as `run` assembles it, until its first program command
is answered; the bare window serves the same files and answers the page's first call itself).
Idle memory is the resident size of each, with its web-view processes, a while after that answer.
The two sides run by turns, so that the load of a shared machine falls on both alike.

usage: startup_ratio.py TESTBED BARE PROGRAM PAGE_FOLDER
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 5
IDLE_SECONDS = 5
START_UP_TARGET = 1.1
IDLE_RSS_TARGET = 1.2


def descendants(pid):
    """The process and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        current = pending.pop()
        found.append(current)
        pending.extend(children.get(current, []))
    return found


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


class Run:
    """One start in a home and runtime folder of its own, with no session bus to reach."""

    def __init__(self, command, marker):
        self.folder = tempfile.TemporaryDirectory(prefix="vantrel-bench-")
        runtime = os.path.join(self.folder.name, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, HOME=self.folder.name, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(self.folder.name, "config"),
                   XDG_DATA_HOME=os.path.join(self.folder.name, "data"),
                   XDG_CACHE_HOME=os.path.join(self.folder.name, "cache"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(runtime, "no-bus"))
        self.start = time.monotonic()
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        for line in self.process.stdout:
            if marker in line:
                self.seconds = time.monotonic() - self.start
                return
        self.stop()
        raise RuntimeError("%s ended without %r" % (command[0], marker))

    def idle_rss_kib(self):
        time.sleep(IDLE_SECONDS)
        return rss_kib(descendants(self.process.pid))

    def stop(self):
        for pid in reversed(descendants(self.process.pid)):
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        self.process.wait()
        self.folder.cleanup()


def by_turns(ours, theirs, measure):
    mine, reference = [], []
    for _ in range(RUNS):
        for command, marker, into in (ours + (mine,), theirs + (reference,)):
            run = Run(command, marker)
            try:
                into.append(measure(run))
            finally:
                run.stop()
    return statistics.median(mine), statistics.median(reference)


def main():
    testbed, bare, program, page = sys.argv[1:5]
    Run([bare], "answered").stop()  # warm the caches once for both

    shell, reference = by_turns(([testbed, "--scenario=first"], "[testbed]"), ([bare], "answered"), lambda r: r.seconds)
    print("start-up to first answer, small page: vantrel %.0f ms, bare WebKitGTK %.0f ms, ratio %.2f"
          % (shell * 1000, reference * 1000, shell / reference))

    whole = (([program], "answered"), ([bare, page], "answered"))
    shell, reference = by_turns(*whole, lambda r: r.seconds)
    print("start-up to first answer, whole page: vantrel %.0f ms, bare WebKitGTK %.0f ms, ratio %.2f (target %.1f)"
          % (shell * 1000, reference * 1000, shell / reference, START_UP_TARGET))

    shell, reference = by_turns(*whole, lambda r: r.idle_rss_kib())
    print("idle RSS with web-view processes, whole page, %d s after start: vantrel %.1f MiB, bare WebKitGTK %.1f MiB, ratio %.2f (target %.1f)"
          % (IDLE_SECONDS, shell / 1024, reference / 1024, shell / reference, IDLE_RSS_TARGET))


if __name__ == "__main__":
    main()
