#!/usr/bin/env python3
"""Time from process start to the page's first answered script call: the program's shell (the
testbed's page asks for the version through the bridge) against a bare WebKitGTK window."""
import statistics
import subprocess
import sys
import time

RUNS = 5


def time_until(command, marker):
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        for line in process.stdout:
            if marker in line:
                return time.monotonic() - start
        raise RuntimeError("%s ended without %r" % (command[0], marker))
    finally:
        process.kill()
        process.wait()


def main():
    testbed, bare = sys.argv[1], sys.argv[2]
    time_until([bare], "answered")  # warm the caches once for both
    shell = statistics.median(time_until([testbed, "--scenario=first"], "[testbed]") for _ in range(RUNS))
    reference = statistics.median(time_until([bare], "answered") for _ in range(RUNS))
    print("start-up to first answer: vantrel %.0f ms, bare WebKitGTK %.0f ms, ratio %.2f"
          % (shell * 1000, reference * 1000, shell / reference))


if __name__ == "__main__":
    main()
