#!/usr/bin/env python3
"""CPU and memory while listening, for the program and for the same page in Debian's chromium.

The program: the demonstration build signs in and starts a session (the overlay turns the
computer's audio on, the microphone is switched on as well), and speech plays into the speakers
without a pause. Chromium: the demonstration's page, served by the same backend stand-in, in a
`chromium --app` window of the overlay's size, with the shell's stand-in global instead of the
program (bench/page/listening_chromium.mjs), brought into the same state: both sources on and a
final piece of transcript arriving every few seconds. The two run by turns, RUNS times, in the same
display; each side's CPU time, summed over its process and every process below it, is read from
/proc over SECONDS and printed as a share of one core, and the ratio is taken run by run.

usage: listening.py BUILD_DIR   (needs the sound server and keyring of scripts/lib, and a display)
"""
import fcntl
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from figures import figure  # noqa: E402
from processes import cpu_ticks, descendants, pss_kib, stop_tree  # noqa: E402
import demo  # noqa: E402

RUNS = 3
SECONDS = 30
SETTLE_SECONDS = 5  # the first utterance on its way, the page's first frames drawn
CPU_BUDGET_PCT = 30.0
RATIO_BUDGET = 2.0
TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.path.join(ROOT, "web", "dist-demo")
DRIVER = os.path.join(HERE, "page", "listening_chromium.mjs")
# The size of the session's overlay (web/src/ui/windowSizes.ts).
OVERLAY_SIZE = (620, 520)
# The network is closed here, and none of chromium's own services belongs to the page's cost.
CHROMIUM_FLAGS = ["--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-default-apps",
                  "--disable-domain-reliability", "--disable-client-side-phishing-detection",
                  "--metrics-recording-only", "--password-store=basic"]


def name_of(pid):
    """The process's name; for chromium's helpers, with the kind of helper (renderer, gpu-process, ...)."""
    try:
        with open("/proc/%d/comm" % pid) as comm:
            name = comm.read().strip()
        with open("/proc/%d/cmdline" % pid) as cmdline:
            # Chromium's helpers rewrite their arguments into one string, parted by blanks.
            kinds = [arg[len("--type="):] for arg in cmdline.read().replace("\0", " ").split()
                     if arg.startswith("--type=")]
    except OSError:
        return "?"
    return "%s (%s)" % (name, kinds[0]) if kinds else name


def keep_talking(stop, folder):
    lines = demo.interview_lines()
    i = 0
    while not stop.is_set():
        demo.speak(lines[i % len(lines)], "vantrel_speakers", folder)
        i += 1


def demonstration_free():
    """The stand-ins' ports are fixed, so one demonstration runs at a time on a machine; rather than
    wait behind another (a test lane), the figures are left out."""
    with open(demo.LOCK_FILE, "w") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
    return True


def measure(root_pid):
    """CPU shares of one core per process over SECONDS, and the PSS halfway through."""
    pids = descendants(root_pid)
    names = {pid: name_of(pid) for pid in pids}
    before = {pid: cpu_ticks(pid) for pid in pids}
    time.sleep(SECONDS / 2)
    pss = pss_kib(pids)
    time.sleep(SECONDS / 2)
    shares = {pid: 100.0 * (cpu_ticks(pid) - before[pid]) / TICKS / SECONDS for pid in pids}
    return {"shares": shares, "names": names, "pss_mib": pss / 1024}


def ours(build_dir):
    session = demo.Demo(build_dir, tempfile.mkdtemp(prefix="vantrel-bench-shots-"))
    stop = threading.Event()
    try:
        with tempfile.TemporaryDirectory(prefix="vantrel-speech-") as folder, session.explained():
            demo.sign_in(session)
            demo.run_wizard(session)
            session.page.click("Mic")
            session.page.wait_pressed("Mic")
            talker = threading.Thread(target=keep_talking, args=(stop, folder), daemon=True)
            talker.start()
            time.sleep(SETTLE_SECONDS)
            result = measure(session.program.process.pid)
            stop.set()
            talker.join()
            return result
    finally:
        stop.set()
        session.stop()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def chromium():
    lock = open(demo.LOCK_FILE, "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    started = []
    home = tempfile.TemporaryDirectory(prefix="vantrel-bench-chromium-")
    try:
        port = int(demo_env()["DEMO_BACKEND_PORT"])
        backend = demo.Service("backend", ["node", demo.BACKEND_CLI, "--port", str(port), "--script",
                                           demo.BACKEND_SCRIPT, "--page", PAGE])
        started.append(backend)
        devtools = free_port()
        url = backend.ready["url"] + "/index.html"
        command = ["chromium", *CHROMIUM_FLAGS, "--user-data-dir=" + os.path.join(home.name, "profile"),
                   "--remote-debugging-port=%d" % devtools, "--window-size=%d,%d" % OVERLAY_SIZE, "--app=" + url]
        if os.geteuid() == 0:
            # Chromium refuses to run as root with its sandbox; --test-type keeps the bar that warns
            # of the flag out of the window.
            command[1:1] = ["--no-sandbox", "--test-type"]
        browser = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, HOME=home.name), start_new_session=True)
        try:
            devtools_url = "http://127.0.0.1:%d" % devtools
            demo.wait_for(lambda: devtools_listening(devtools), "chromium's DevTools port")
            driver = subprocess.Popen(["node", DRIVER, devtools_url, url, demo.INTERVIEW],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                if driver.stdout.readline().strip() != "ready":
                    raise RuntimeError("the chromium side did not reach the listening overlay")
                time.sleep(SETTLE_SECONDS)
                return measure(browser.pid)
            finally:
                driver.stdin.close()
                try:
                    driver.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    driver.kill()
                    driver.wait()
        finally:
            stop_tree(browser)
    finally:
        for service in started:
            service.stop()
        home.cleanup()
        lock.close()


def devtools_listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def demo_env():
    values = {}
    with open(os.path.join(ROOT, "tests", "e2e", "demo.env")) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#") and "=" in line:
                key, value = line.split("=", 1)
                values[key] = value
    return values


def total(run):
    return sum(run["shares"].values())


def page_process(run, prefix):
    return sum(share for pid, share in run["shares"].items() if run["names"][pid].startswith(prefix))


def main():
    if not demonstration_free():
        print("another demonstration is running on this machine: the figures while listening are left out")
        figure("CPU while listening (program and web processes)", [], "%", CPU_BUDGET_PCT)
        return
    runs = {"vantrel": [], "chromium": []}
    for _ in range(RUNS):
        runs["vantrel"].append(ours(sys.argv[1]))
        runs["chromium"].append(chromium())
    for side, results in runs.items():
        for i, run in enumerate(results):
            parts = sorted(run["shares"].items(), key=lambda item: -item[1])
            print("%-8s run %d: %6.2f %% of one core (%s)" % (
                side, i + 1, total(run),
                ", ".join("%s %.2f" % (run["names"][pid], share) for pid, share in parts if share >= 0.05)),
                flush=True)
    figure("CPU while listening (program and web processes)", [total(r) for r in runs["vantrel"]], "%",
           CPU_BUDGET_PCT)
    figure("CPU while listening: the page's web process",
           [page_process(r, "WebKitWebProces") for r in runs["vantrel"]], "%")
    figure("CPU while listening (chromium --app, the same page)", [total(r) for r in runs["chromium"]], "%")
    figure("CPU while listening / chromium", [total(a) / total(b) for a, b in zip(runs["vantrel"], runs["chromium"])],
           "x", RATIO_BUDGET)
    figure("PSS while listening (vantrel)", [r["pss_mib"] for r in runs["vantrel"]], "MiB")


if __name__ == "__main__":
    main()
