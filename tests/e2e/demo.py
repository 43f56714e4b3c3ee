"""The demonstration build of the program against local stand-ins, driven as a user drives it.

The backend stand-in answers with canned credits, questions and answers (backend-script.json);
the speech stand-in answers each utterance it hears with the next line of interview.txt. The page
is driven with real input (xdotool clicks and typing) at the places the page itself reports for
its elements, and read through the page's own document.

    python3 tests/e2e/demo.py drive BUILD_DIR       one whole session under the current display;
                                                    prints the screenshots' paths
    python3 tests/e2e/demo.py interactive BUILD_DIR signs in, then leaves the program to the user
"""
import argparse
import contextlib
import fcntl
import http.client
import itertools
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
from desktop_support import Program, end_process, find_window, run_tool  # noqa: E402

BACKEND_CLI = os.path.join(ROOT, "tests", "stand-ins", "backend", "cli.mjs")
BACKEND_SCRIPT = os.path.join(HERE, "backend-script.json")
INTERVIEW = os.path.join(HERE, "interview.txt")
# The stand-ins' ports are fixed in the demonstration build: one run at a time per machine.
LOCK_FILE = os.path.join(tempfile.gettempdir(), "vantrel-demo.lock")

WAIT = 60  # seconds: a condition that a loaded two-core machine does not reach by then is a fault
# The page judges an utterance that follows a question within 8 s together with it (a question split
# by a pause is judged whole); the candidate's reply comes after that, so it stays a reply.
QUESTION_HOLD = 8.5  # seconds from the question's detection

# Defined again whenever the page has lost it (a reload): finds elements as a user names them.
HELPERS = r"""
globalThis.__drive ??= (() => {
  const shown = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  const names = (el) => [el.getAttribute('aria-label'), el.getAttribute('title'), el.getAttribute('placeholder'),
                         el.textContent.trim()];
  const find = (selector, name) =>
    [...document.querySelectorAll(selector)].find((el) => shown(el) && names(el).includes(name)) ?? null;
  const place = (el) => {
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    const scale = window.devicePixelRatio || 1;
    return { x: Math.round((r.left + r.width / 2) * scale), y: Math.round((r.top + r.height / 2) * scale),
             enabled: !el.disabled };
  };
  return { find, place, text: (selector) => document.querySelector(selector)?.innerText ?? null,
           says: (words) => (document.body?.innerText ?? '').includes(words) };
})();
"""

BUTTONS = "button, [role=button], a"
DATA_NOT_SAVED = "Session ended but some data could not be saved"
FIELDS = "input, textarea"


def demo_settings(build_dir):
    program = os.path.join(build_dir, "tests", "e2e", "vantrel-demo")
    out = subprocess.run([program, "--settings"], capture_output=True, text=True, timeout=30, check=True).stdout
    settings = json.loads(out)
    settings["program"] = program
    settings["speech_stand_in"] = os.path.join(build_dir, "tests", "audio", "vantrel-speech-stand-in")
    return settings


def interview_lines():
    with open(INTERVIEW, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


def canned(path):
    """The whole text the backend stand-in streams for this route."""
    with open(BACKEND_SCRIPT, encoding="utf-8") as f:
        for entry in json.load(f):
            if entry["path"] == path:
                return "".join(chunk["text"] for chunk in entry["answers"]["chunks"])
    raise KeyError(path)


class Service:
    """A stand-in started as a process that prints one JSON line once it listens."""

    def __init__(self, name, command):
        self.name = name
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        if not line:
            self.log.seek(0)
            raise RuntimeError("the %s stand-in did not start: %s" % (name, self.log.read().strip()))
        self.ready = json.loads(line)

    def log_tail(self, lines=15):
        self.log.seek(0)
        return self.log.read().splitlines()[-lines:]

    def stop(self):
        end_process(self.process)
        self.process.stdout.close()
        self.log.close()


class Backend(Service):
    def __init__(self, url):
        port = urllib.parse.urlsplit(url).port
        super().__init__("backend", ["node", BACKEND_CLI, "--port", str(port), "--script", BACKEND_SCRIPT])
        self.url = self.ready["url"]

    def requests(self, path):
        query = urllib.parse.urlencode({"path": path})
        with urllib.request.urlopen("%s/__stand-in/requests?%s" % (self.url, query), timeout=30) as answer:
            return json.load(answer)

    def sign_in_link(self):
        """What the website sends the browser to once the user has signed in there."""
        parts = urllib.parse.urlsplit(self.url)
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
        try:
            connection.request("GET", "/sign-in?redirect=vantrel")
            answer = connection.getresponse()
            answer.read()
            return answer.getheader("Location")
        finally:
            connection.close()


class Speech(Service):
    def __init__(self, settings):
        super().__init__("speech", [settings["speech_stand_in"], "--script", INTERVIEW,
                                    "--ca-out", settings["speech_ca_file"], "--port", str(settings["speech_port"])])


def wait_for(condition, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.25)


DRIVE_PREFIX = "[drive] "
ANSWER_WAIT = 15  # seconds for one script's answer; a page that is loading answers none


class PageError(AssertionError):
    pass


def answer_id(line):
    if not line.startswith(DRIVE_PREFIX):
        return None
    try:
        return json.loads(line[len(DRIVE_PREFIX):]).get("id")
    except ValueError:
        return None


class Page:
    """The running program's page: read through its document, used through the X server."""

    def __init__(self, program):
        self.program = program
        self.ids = itertools.count(1)
        self.window = find_window("Vantrel", timeout=WAIT)

    def eval(self, expression, timeout=WAIT):
        request_id = next(self.ids)
        self.program.process.stdin.write(json.dumps({"id": request_id, "script": HELPERS + expression}) + "\n")
        self.program.process.stdin.flush()
        try:
            line = self.program.wait_for_line(lambda l: answer_id(l) == request_id, timeout=timeout)
        except AssertionError as missing:
            raise PageError("no answer to %r" % expression) from missing
        answer = json.loads(line[len(DRIVE_PREFIX):])
        if "error" in answer:
            raise PageError("the page could not run %r: %s" % (expression, answer["error"]))
        return answer["ok"]

    def wait(self, expression, what, timeout=WAIT):
        """The expression's first true value; meanwhile the page may still be loading or drawing."""
        problems = []

        def attempt():
            try:
                return self.eval(expression, timeout=ANSWER_WAIT)
            except PageError as problem:
                problems[:] = [str(problem)]
                return None
        try:
            return wait_for(attempt, what, timeout)
        except AssertionError as late:
            raise AssertionError("%s (last problem: %s)" % (late, problems[0] if problems else "none")) from None

    def says(self, words, timeout=WAIT):
        self.wait("__drive.says(%s)" % json.dumps(words), "the page to say %r" % words, timeout)

    def click(self, name, selector=BUTTONS):
        place = self.wait("(p => p && p.enabled && p)(__drive.place(__drive.find(%s, %s)))"
                          % (json.dumps(selector), json.dumps(name)), "%r to be there and enabled" % name)
        subprocess.run(["xdotool", "mousemove", "--window", str(self.window), str(place["x"]), str(place["y"]),
                        "click", "1"], check=True, timeout=30)

    def type_into(self, placeholder, text):
        self.click(placeholder, FIELDS)
        field = "__drive.find(%s, %s)" % (json.dumps(FIELDS), json.dumps(placeholder))
        self.wait("document.activeElement === %s" % field, "%r to take the keyboard" % placeholder)
        subprocess.run(["xdotool", "type", "--delay", "15", text], check=True, timeout=120)
        self.wait("%s?.value === %s" % (field, json.dumps(text)), "%r to hold the typed text" % placeholder)

    def wait_pressed(self, name):
        self.wait("__drive.find(%s, %s)?.getAttribute('aria-pressed') === 'true'"
                  % (json.dumps(BUTTONS), json.dumps(name)), "%r to be on" % name)

    def screenshot(self, path):
        # The pointer out of the way (no tooltip), two frames drawn after the last change, and a
        # moment for the window to show them.
        width, height = run_tool("xdotool", "getdisplaygeometry").split()
        subprocess.run(["xdotool", "mousemove", str(int(width) - 1), str(int(height) - 1)], check=True, timeout=30)
        self.eval("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
        time.sleep(0.5)
        geometry = run_tool("xdotool", "getwindowgeometry", "--shell", str(self.window))
        box = dict(line.split("=", 1) for line in geometry.split())
        crop = "%sx%s+%s+%s" % (box["WIDTH"], box["HEIGHT"], box["X"], box["Y"])
        subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path], check=True, timeout=60)
        return path


def speak(text, device, folder):
    """Plays the words as recorded speech into a sound-server sink."""
    wav = os.path.join(folder, "speech-%s.wav" % device)
    subprocess.run(["espeak-ng", "-s", "150", "-w", wav, text], check=True, timeout=60)
    subprocess.run(["paplay", "--device=" + device, wav], check=True, timeout=120)


class Demo:
    """The stand-ins and the demonstration build, started together and stopped by process id."""

    def __init__(self, build_dir, artifacts):
        self.settings = demo_settings(build_dir)
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        self.shots = []
        self.sign_in_link = None
        self.lock = open(LOCK_FILE, "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.started = []
        try:
            self.backend = self._keep(Backend(self.settings["backend_url"]))
            self.speech = self._keep(Speech(self.settings))
            self.program = self._keep(Program(self.settings["program"], "--drive", env=self._sound_env(),
                                              stdin=subprocess.PIPE))
            self.page = Page(self.program)
        except BaseException:
            self.stop()
            raise

    def _keep(self, service):
        self.started.append(service)
        return service

    @staticmethod
    def _sound_env():
        # The program gets a runtime folder of its own; the sound server stays the one in use.
        runtime = os.environ.get("PULSE_RUNTIME_PATH")
        return {"PULSE_SERVER": "unix:" + os.path.join(runtime, "native")} if runtime else {}

    def shot(self, name):
        self.shots.append(self.page.screenshot(os.path.join(self.artifacts, "e2e-%02d-%s.png" % (len(self.shots) + 1, name))))

    def second_start(self, *args):
        """Starts the program again, as a link or a launcher does; answers its exit code."""
        again = Program(self.settings["program"], *args,
                        env={"XDG_RUNTIME_DIR": self.program.runtime, **self._sound_env()})
        try:
            return again.wait_exit(timeout=WAIT)
        finally:
            again.stop()

    def diagnostics(self):
        """What the program and the stand-ins said last, for a run that went wrong."""
        parts = []
        if getattr(self, "program", None):
            own = [l for l in self.program.stdout + self.program.stderr if not l.startswith(DRIVE_PREFIX)]
            parts.append("program:\n  " + "\n  ".join(own[-25:]))
        for service in self.started:
            if isinstance(service, Service):
                parts.append("%s stand-in:\n  %s" % (service.name, "\n  ".join(service.log_tail())))
        return "\n".join(parts)

    @contextlib.contextmanager
    def explained(self):
        """A failed check inside it says what the program and the stand-ins said last."""
        try:
            yield
        except AssertionError as failure:
            raise AssertionError("%s\n%s" % (failure, self.diagnostics())) from None

    def stop(self):
        for service in reversed(self.started):
            service.stop()
        self.started = []
        if self.lock:
            self.lock.close()
            self.lock = None


def sign_in(demo):
    demo.page.says("Login")
    demo.shot("signed-out")
    link = demo.sign_in_link = demo.backend.sign_in_link()
    if demo.second_start(link) != 0:
        raise AssertionError("the second start with the sign-in link did not end with 0")
    demo.page.says("5 Credits")
    demo.shot("signed-in")


def run_wizard(demo):
    page = demo.page
    page.click("Next")
    page.says("or input manually")
    page.type_into("Enter company name", "Acme Robotics")
    page.type_into("Paste the job description...", "Backend engineer for the billing platform.")
    page.click("Paste text")
    page.type_into("Paste your resume text here...", "Ada Lovelace, eight years of backend work.")
    page.click("Save Resume")
    demo.shot("wizard-job")
    page.click("Next")
    page.says("Extra Context/Instructions")
    demo.shot("wizard-settings")
    page.click("Create Session")
    # The overlay starts the computer's audio by itself.
    page.wait_pressed("System")
    demo.shot("overlay")


def interview(demo, folder):
    page = demo.page
    question, reply = interview_lines()[:2]
    speak(question, "vantrel_speakers", folder)
    page.wait("document.querySelector('[aria-label=\"Detected questions\"]')?.innerText.includes(%s)"
              % json.dumps(question), "the question to be detected")
    detected = time.monotonic()
    answer = canned("/api/generate-response")
    page.wait("document.querySelector('[data-testid=\"answer\"]')?.innerText.includes(%s)" % json.dumps(answer),
              "the streamed answer")
    demo.shot("answer")

    page.click("Mic")
    page.wait_pressed("Mic")
    time.sleep(max(0.0, detected + QUESTION_HOLD - time.monotonic()))
    speak(reply, "vantrel_mic_feed", folder)
    page.wait("__drive.text('[data-testid=\"transcript-line\"]')?.includes(%s)" % json.dumps(reply),
              "the reply in the transcript")
    demo.shot("microphone")

    page.click("Analyze Screen")
    analysis = canned("/api/analyze-screen")
    page.wait("document.querySelector('[data-testid=\"answer\"]')?.innerText.includes(%s)" % json.dumps(analysis),
              "the screen analysis")
    demo.shot("analysis")


def end_session(demo):
    page = demo.page
    # A session that ends before its first heartbeat would not show that the heartbeat runs.
    wait_for(lambda: demo.backend.requests("/api/session-heartbeat"), "a heartbeat", timeout=WAIT)
    page.click("End session")
    page.click("End Session")
    page.says("Select Session Type")
    # The closing notice comes with the launcher or not at all: a normal end loses nothing.
    if page.eval("__drive.says(%s)" % json.dumps(DATA_NOT_SAVED)):
        raise AssertionError("a normal end showed %r" % DATA_NOT_SAVED)
    wait_for(lambda: demo.backend.requests("/api/session-end"), "the end of the session to reach the backend")
    demo.shot("ended")


def drive_whole_session(demo):
    with tempfile.TemporaryDirectory(prefix="vantrel-speech-") as folder, demo.explained():
        sign_in(demo)
        run_wizard(demo)
        interview(demo, folder)
        end_session(demo)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["drive", "interactive"])
    parser.add_argument("build_dir")
    parser.add_argument("--artifacts", default=os.path.join(ROOT, "artifacts"))
    args = parser.parse_args()
    demo = Demo(args.build_dir, args.artifacts)
    try:
        if args.mode == "drive":
            drive_whole_session(demo)
            print("\n".join(demo.shots))
            return 0
        sign_in(demo)
        print("Signed in as the stand-in's user. Start a session and speak or play audio: the speech stand-in "
              "answers each utterance with the next line of %s. The launcher's Close app button, or Ctrl+C here, "
              "ends the demonstration." % os.path.relpath(INTERVIEW), flush=True)
        demo.program.process.wait()
        return 0
    finally:
        demo.stop()


if __name__ == "__main__":
    sys.exit(main())
