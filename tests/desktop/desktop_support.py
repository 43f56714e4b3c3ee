"""Starting the program under the test display and watching what it prints."""
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time


class Program:
    def __init__(self, *command, env=None, stdin=None):
        self.home = tempfile.mkdtemp(prefix="vantrel-desktop-")
        environment = dict(os.environ)
        # A runtime folder of its own keeps the single instance of each test to itself.
        self.runtime = os.path.join(self.home, "runtime")
        os.mkdir(self.runtime, 0o700)
        environment.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
                            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                            "XDG_RUNTIME_DIR": self.runtime})
        # A value of None takes the variable away.
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        self.lines = queue.Queue()
        self.stdout = []
        self.stderr = []
        self.process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=environment)
        for stream, sink in ((self.process.stdout, self.stdout), (self.process.stderr, self.stderr)):
            threading.Thread(target=self._read, args=(stream, sink), daemon=True).start()

    def _read(self, stream, sink):
        for line in stream:
            line = line.rstrip("\n")
            sink.append(line)
            self.lines.put(line)

    def wait_for_line(self, predicate, timeout=30, stop_on_exit=True):
        deadline = time.monotonic() + timeout
        for line in list(self.stdout) + list(self.stderr):
            if predicate(line):
                return line
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                if stop_on_exit and self.process.poll() is not None and self.lines.empty():
                    break
                continue
            if predicate(line):
                return line
        raise AssertionError("no matching line; stdout=%r stderr=%r" % (self.stdout[-20:], self.stderr[-20:]))

    def wait_exit(self, timeout=30):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            if stream is not None:
                stream.close()
        shutil.rmtree(self.home, ignore_errors=True)


def end_process(process, timeout=10):
    """Asks a process of ours to end, and kills it when it does not."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=timeout)


def run_tool(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=30).stdout


def find_window(name, timeout=30):
    """The X window id of the top-level window with this title, once it is mapped."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = run_tool("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name)
        ids = [line for line in out.split() if line.strip()]
        if ids:
            return int(ids[0])
        time.sleep(0.2)
    raise AssertionError("window %r never appeared" % name)
