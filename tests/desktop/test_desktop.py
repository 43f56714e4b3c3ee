"""The real program and its testbed under the test display."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
from http.server import HTTPServer, SimpleHTTPRequestHandler

from desktop_support import Program, find_window, run_tool
from release_host import ReleaseHost

TESTBED = os.environ["VANTREL_TESTBED"]
KEY_HOLDER = os.environ["VANTREL_KEY_HOLDER"]
PROGRAM = os.environ["VANTREL_BIN"]
TESTBED_NEXT = os.environ["VANTREL_TESTBED_NEXT"]
ARTIFACTS = os.environ.get("VANTREL_ARTIFACTS", "/tmp")


def reports(program):
    return [json.loads(line[len("[testbed] "):]) for line in program.stdout if line.startswith("[testbed] ")]


class Bridge(unittest.TestCase):
    def test_page_calls_reach_commands_and_plugins(self):
        program = Program(TESTBED, "--scenario=bridge")
        try:
            program.wait_for_line(lambda line: line == '[testbed] "done"')
            got = reports(program)
            self.assertIn({"bridge": "object"}, got)
            self.assertIn({"unknown": {"error": "Command no_such_command not found"}}, got)
            self.assertIn({"close": {"error": "Command plugin:window|close not allowed by ACL"}}, got)
            self.assertIn({"size": {"ok": None}}, got)
            self.assertIsNone(program.process.poll(), "window close must not have run")
        finally:
            program.stop()

    def test_quit_app_ends_with_code_zero(self):
        program = Program(TESTBED, "--scenario=quit")
        try:
            self.assertEqual(program.wait_exit(timeout=60), 0)
            self.assertIn('[testbed] "quitting"', program.stdout)
        finally:
            program.stop()

    def test_process_restart_starts_the_program_again(self):
        tag = "vantrel-restart-%d" % os.getpid()
        program = Program(TESTBED, "--scenario=restart", tag)
        try:
            self.assertEqual(program.wait_exit(timeout=60), 0)
            # The new process writes to the same output and answers through its own bridge.
            program.wait_for_line(lambda line: line.startswith('[testbed] {"version"'), stop_on_exit=False)
        finally:
            subprocess.run(["pkill", "-f", tag])
            program.stop()

    def test_failing_setup_hook_ends_with_101(self):
        program = Program(TESTBED, "--fail-setup=HotKey already registered")
        try:
            self.assertEqual(program.wait_exit(timeout=60), 101)
            self.assertIn("Failed to setup app: error encountered during setup hook: HotKey already registered",
                          program.stderr)
        finally:
            program.stop()

    def test_foreign_page_gets_no_answer(self):
        # The second message is handled after the first, so its refusal shows the first had its turn.
        site = ForeignSite(b"<!doctype html><title>Vantrel</title><script>"
                           b"const post = (message) => window.webkit.messageHandlers.vantrel.postMessage("
                           b"JSON.stringify(message));"
                           b"post({id: 1, cmd: 'quit_app', args: '{}'});"
                           b"post({id: 2, cmd: 'plugin:app|version', args: '{}'});"
                           b"</script>")
        program = Program(TESTBED, "--start-url=" + site.url("foreign.html"))
        ignored = "ignored a bridge message from a page outside"
        try:
            self.assertTrue(wait_until(lambda: sum(ignored in line for line in program.stdout + program.stderr) == 2,
                                       timeout=60), program.stderr)
            self.assertIsNone(program.process.poll(), "a foreign page must not reach quit_app")
        finally:
            program.stop()
            site.stop()


class ForeignSite:
    """A site on another origin: one page for every path, and the paths it was asked for."""

    def __init__(self, page):
        self.paths = []
        paths = self.paths

        class Handler(SimpleHTTPRequestHandler):
            def do_GET(self):
                paths.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.server = HTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.server.server_port, path)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def scenario_url(scenario, **params):
    query = "&".join("%s=%s" % (key, urllib.parse.quote(value, safe="")) for key, value in params.items())
    return "--start-url=vantrel-asset://app/index.html?scenario=%s&%s" % (scenario, query)


class TrustBoundary(unittest.TestCase):
    """Only the top frame of the program's own current document reaches the bridge."""

    def assert_no_key_logged(self, program):
        for line in program.stdout + program.stderr:
            if not line.startswith("[testbed] "):
                self.assertIsNone(re.search(r"[0-9a-f]{64}", line), line)

    def test_frames_of_any_origin_get_no_answer_and_no_events(self):
        # The frame runs what its address's fragment holds.
        site = ForeignSite(b"<!doctype html><script>eval(decodeURIComponent(location.hash.slice(1)))</script>")
        program = Program(TESTBED, scenario_url("frames", foreign=site.url("frame.html")))
        try:
            program.wait_for_line(lambda line: line == '[testbed] "done"')
            got = [r for r in reports(program) if isinstance(r, dict) and "notes" in r]
            frame_notes = [{"bridge": "undefined", "channel": "object"}, "posted"]
            self.assertEqual(got, [{"notes": {"same": frame_notes, "cross": frame_notes}, "pings": 1}])
            self.assertIsNone(program.process.poll(), "quit_app from a frame must not run")
            self.assertEqual(program.stderr.count("[shell] ignored a bridge message without the bridge's key"), 6)
            self.assert_no_key_logged(program)
        finally:
            program.stop()
            site.stop()

    def test_no_tampering_of_the_page_hands_out_the_key_or_the_document_nonce(self):
        program = Program(TESTBED, "--scenario=tamper")
        try:
            program.wait_for_line(lambda line: line == '[testbed] "done"', timeout=120)
            got = [r for r in reports(program) if isinstance(r, dict) and "tamper" in r]
            self.assertEqual(len(got), 18, got)
            for outcome in got:
                self.assertEqual(outcome["leaks"], [], outcome)
                self.assertEqual(outcome["answered"], {"ok": "2.2.0"}, outcome)
                self.assertTrue(outcome["pinged"], outcome)
            self.assert_no_key_logged(program)
        finally:
            program.stop()

    def test_the_asset_scheme_serves_its_own_host_to_get_and_head_only(self):
        program = Program(TESTBED, "--scenario=assets")
        try:
            program.wait_for_line(lambda line: line == '[testbed] "done"')
            got = [r for r in reports(program) if isinstance(r, dict) and "GET" in r][0]
            whole = got["GET"]["length"]
            self.assertGreater(whole, 1000)
            self.assertEqual(got["GET"], {"status": 200, "allow": None, "ranges": None, "length": whole})
            self.assertEqual(got["HEAD"], {"status": 200, "allow": None, "ranges": None, "length": 0})
            for method in ("POST", "PUT", "DELETE"):
                self.assertEqual(got[method], {"status": 405, "allow": "GET, HEAD", "ranges": None, "length": 18}, method)
            self.assertEqual(got["range"], {"status": 200, "allow": None, "ranges": None, "length": whole})
            self.assertEqual((got["own"], got["other"]), ("loaded", "refused"))
        finally:
            program.stop()

    def test_a_reload_delivers_each_event_once(self):
        program = Program(TESTBED, "--scenario=reload")
        try:
            line = program.wait_for_line(lambda line: line.startswith('[testbed] {"pings"'))
            self.assertEqual(line, '[testbed] {"pings":1}')
        finally:
            program.stop()

    def test_a_call_pending_across_a_reload_is_not_settled_in_the_new_document(self):
        folder = tempfile.mkdtemp(prefix="vantrel-pending-")
        host = ReleaseHost(folder, hold=True)
        program = None
        try:
            host.publish("2.3.0", KEY_HOLDER, "vantrel-testbed")
            program = Program(TESTBED, "--scenario=pending", "--updater-endpoint=" + host.url("latest.json"),
                              "--updater-pubkey=" + host.pubkey, "--updater-ca=" + host.ca_file)
            first, second = host.held.get(timeout=30), host.held.get(timeout=30)
            program.wait_for_line(lambda line: line == '[testbed] "waiting"')
            first.set()  # the first document's check finds 2.3.0, after that document has gone
            host.served.get(timeout=30)
            self.assertEqual(reports(program), ["waiting"])
            host.publish("2.2.0", KEY_HOLDER, "vantrel-testbed")
            second.set()
            line = program.wait_for_line(lambda line: line.startswith('[testbed] {"checked"'))
            self.assertEqual(line, '[testbed] {"checked":null}')
        finally:
            if program:
                program.stop()
            host.stop()
            shutil.rmtree(folder, ignore_errors=True)

    def test_main_stays_on_its_origin_and_links_open_outside(self):
        site = ForeignSite(b"<!doctype html><title>Elsewhere</title>")
        program = Program(TESTBED, scenario_url("links", foreign=site.url()))
        try:
            window = find_window("Vantrel")
            program.wait_for_line(lambda line: line == '[testbed] "link shown"')
            subprocess.run(["xdotool", "mousemove", "--window", str(window), "200", "150", "click", "1"], check=True)
            opened = program.wait_for_line(lambda line: line.startswith("[testbed-open] "))
            self.assertEqual(opened, "[testbed-open] " + site.url("clicked?token=secret"))
            program.wait_for_line(lambda line: line.startswith('[testbed] {"still"'))
            got = reports(program)
            self.assertIn({"opened": False}, got)
            self.assertIn({"stayed": "vantrel-asset:"}, got)
            self.assertEqual(set(r["still"] for r in got if isinstance(r, dict) and "still" in r), {"vantrel-asset:"})
            # The scripted navigation was asked for and refused on its answer; the others never left.
            self.assertEqual(site.paths, ["/scripted"])
            for line in program.stdout + program.stderr:
                if not line.startswith("[testbed"):
                    self.assertNotIn("secret", line)
        finally:
            program.stop()
            site.stop()

    def test_deep_oversized_and_out_of_range_messages_are_refused_with_an_answer(self):
        program = Program(TESTBED, "--scenario=limits")
        try:
            program.wait_for_line(lambda line: line == '[testbed] "done"', timeout=60)
            got = {key: value for r in reports(program) if isinstance(r, dict) for key, value in r.items()}
            self.assertEqual(got["deep"], {"error": "invalid args body for command `plugin:app|version`: "
                                                    "nested deeper than 64 levels"})
            self.assertGreaterEqual(got["depth"], 1000)
            self.assertRegex(got["large"]["error"], r"^page message refused: \d+ bytes is over the limit of 16777216 bytes$")
            self.assertEqual(got["code"], {"error": "invalid args `code` for command `plugin:process|exit`: "
                                                    "invalid type: floating point `1e+300`, expected i32"})
            self.assertEqual(got["listener"], {"error": "invalid args `handler` for command `plugin:event|listen`: "
                                                        "invalid type: floating point `1e+300`, expected u64"})
            self.assertIsNone(program.process.poll())
        finally:
            program.stop()


class TokenStore(unittest.TestCase):
    ACCESS = 'desk"top\\access\n1'
    REFRESH = "desktop-refresh-2"

    def run_scenario(self, scenario, data_home):
        program = Program(TESTBED, "--scenario=" + scenario, env={"XDG_DATA_HOME": data_home})
        try:
            self.assertEqual(program.wait_exit(timeout=60), 0)
            program.wait_for_line(lambda line: line.startswith("[testbed] "), stop_on_exit=False)
            program.wait_for_line(lambda line: line.startswith("[auth] "), stop_on_exit=False)
            time.sleep(0.2)  # the rest of what it printed
            return program
        finally:
            program.stop()

    def test_tokens_saved_through_the_page_are_read_back_after_a_restart(self):
        self.assertIn("VANTREL_TEST_KEYRING", os.environ, "needs the lane's keyring (scripts/lib/keyring.sh)")
        data_home = tempfile.mkdtemp(prefix="vantrel-tokens-")
        try:
            saved = self.run_scenario("saveTokens", data_home)
            self.assertIn({"saved": {"ok": None}}, reports(saved))
            self.assertIn("[auth] tokens saved to file", saved.stdout)

            with open(os.path.join(data_home, "com.vantrel.app", "auth_tokens.json"), "rb") as stored:
                content = stored.read()
            self.assertTrue(content.startswith(b"VTK\x01"), content[:16])
            for text in (b"desktop-refresh", b"access", b"refresh_token"):
                self.assertNotIn(text, content)

            read = self.run_scenario("readTokens", data_home)
            self.assertIn({"tokens": {"ok": {"access_token": self.ACCESS, "refresh_token": self.REFRESH}}}, reports(read))
            self.assertIn("[auth] tokens retrieved from file", read.stdout)
            for program in (saved, read):
                logged = [line for line in program.stdout + program.stderr if not line.startswith("[testbed] ")]
                self.assertFalse([line for line in logged if self.REFRESH in line or 'desk"top' in line], logged)
        finally:
            shutil.rmtree(data_home, ignore_errors=True)


def window_size(window):
    info = run_tool("xwininfo", "-id", str(window))
    return int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1))


def wait_for_size(window, size, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if window_size(window) == size:
            return True
        time.sleep(0.1)
    return False


class WindowCommands(unittest.TestCase):
    def test_sizes_visibility_and_opacity_through_the_real_shell(self):
        program = Program(TESTBED, "--scenario=window")
        try:
            window = find_window("Vantrel")
            program.wait_for_line(lambda line: line == '[testbed] "small"')
            self.assertTrue(wait_for_size(window, (64, 64)), "the bubble size must really shrink the window")
            program.wait_for_line(lambda line: line == '[testbed] "large"')
            self.assertTrue(wait_for_size(window, (500, 420)))
            self.assertRegex(run_tool("xprop", "-id", str(window)), r"minimum size: 440 by 360")
            program.wait_for_line(lambda line: line == '[testbed] "done"')
            got = reports(program)
            self.assertIn({"hidden": False}, got)
            self.assertIn({"shown": True}, got)
            self.assertIn({"body": "transparent"}, got, "showing re-applies the transparent background")
            for value, text in ((-3, "0"), (7, "1"), (0.25, "0.25")):
                self.assertIn({"opacity": value, "style": text}, got)
            self.assertIn({"show": {"ok": None}}, got)
        finally:
            program.stop()


class ScreenCapture(unittest.TestCase):
    def test_capture_screen_answers_a_jpeg_through_the_bridge(self):
        program = Program(TESTBED, "--scenario=capture")
        try:
            line = program.wait_for_line(lambda line: line.startswith("[testbed] "))
            got = json.loads(line[len("[testbed] "):])
            self.assertEqual(got.get("jpeg"), "/9j/", got)  # Base64 of the JPEG start marker
            self.assertGreater(got["length"], 1000)
        finally:
            program.stop()


class MainWindow(unittest.TestCase):
    def test_window_settings_and_embedded_page(self):
        program = Program(PROGRAM)
        try:
            window = find_window("Vantrel")
            time.sleep(3)  # let the page paint before the screenshot
            shot = os.path.join(ARTIFACTS, "desktop-main-window.png")
            os.makedirs(ARTIFACTS, exist_ok=True)
            subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
            info = run_tool("xwininfo", "-id", str(window))
            self.assertRegex(info, r"Width: 440\b")
            self.assertRegex(info, r"Height: 360\b")
            self.assertRegex(info, r"Depth: 32\b")
            props = run_tool("xprop", "-id", str(window))
            self.assertIn("_NET_WM_STATE_ABOVE", props)
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", props)
            self.assertIn("_NET_WM_STATE_SKIP_PAGER", props)
            # Motif hints with the decorations field cleared: no frame or title bar.
            motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", props)
            self.assertIsNotNone(motif, props)
            self.assertEqual([int(v, 0) for v in motif.group(1).split(",")][2], 0)
            self.assertRegex(props, r"WM_NORMAL_HINTS[\s\S]*minimum size: 440 by 360")
            # The program's icon for window lists and switchers: one 32 x 32 ARGB image, clear at
            # the rounded corner and opaque in the middle.
            icon = run_tool("xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON")
            self.assertIn("=", icon, icon)
            values = [int(v, 0) for v in icon.split("=", 1)[1].split(",")]
            self.assertEqual(values[:2], [32, 32])
            self.assertEqual(len(values), 2 + 32 * 32)
            pixels = values[2:]
            self.assertEqual(pixels[0] >> 24, 0)
            self.assertEqual(pixels[16 * 32 + 16] >> 24, 0xFF)
            self.assertIsNone(program.process.poll())
        finally:
            program.stop()


class Compositing(unittest.TestCase):
    """The test display has no GPU: Mesa renders in software there, or there is no GL at all. The
    program's one window is transparent, which keeps compositing unless the user says otherwise."""

    def test_the_window_keeps_compositing_on_a_software_renderer_unless_the_user_says(self):
        for setting, expected in (
                (None, r"accelerated \((software GL renderer llvmpipe|no GL renderer)[^;]*, kept for a transparent window\)$"),
                ("on", r"accelerated \(VANTREL_HARDWARE_ACCELERATION=on\)$"),
                ("off", r"not accelerated \(VANTREL_HARDWARE_ACCELERATION=off\)$")):
            with self.subTest(setting=setting):
                program = Program(PROGRAM, env={"VANTREL_HARDWARE_ACCELERATION": setting})
                try:
                    line = program.wait_for_line(lambda text: text.startswith("[shell] web view compositing"))
                    self.assertRegex(line, r"^\[shell\] web view compositing of main: " + expected)
                    find_window("Vantrel")
                    told = [text for text in program.stdout if text.startswith("[shell] web view compositing")]
                    self.assertEqual(len(told), 1, told)
                finally:
                    program.stop()


CALLBACK = "vantrel://auth/callback?access_token=AT.secret&refresh_token=RT-secret"
LATER_CALLBACK = "vantrel://auth/callback?access_token=AT.later&refresh_token=RT-later"


def is_viewable(window):
    return "IsViewable" in run_tool("xwininfo", "-id", str(window))


def wait_until(condition, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


class SecondStart(unittest.TestCase):
    """A running testbed and later starts of the program that find it."""

    def setUp(self):
        self.first = Program(TESTBED, "--scenario=listen")
        self.addCleanup(self.first.stop)
        self.first.wait_for_line(lambda line: line == '[testbed] "listening"')
        self.window = find_window("Vantrel")

    def start_again(self, *args):
        second = Program(TESTBED, *args, env={"XDG_RUNTIME_DIR": self.first.runtime})
        self.addCleanup(second.stop)
        self.assertEqual(second.wait_exit(timeout=30), 0, second.stderr)
        return second

    def callbacks(self):
        return [r["payload"] for r in reports(self.first) if isinstance(r, dict) and r.get("event") == "auth-callback"]

    def after_a_later_start(self):
        """The callbacks that came before the one of a later start: the first instance takes the
        starts that find it one after another."""
        self.start_again(LATER_CALLBACK)
        self.assertTrue(wait_until(lambda: LATER_CALLBACK in self.callbacks()), reports(self.first))
        return [callback for callback in self.callbacks() if callback != LATER_CALLBACK]

    def assert_no_query_logged(self, *programs):
        # The testbed's own reports carry the page's payloads; the program's lines never do.
        for program in programs:
            for line in program.stdout + program.stderr:
                if not line.startswith("[testbed] "):
                    self.assertNotIn("secret", line)

    def test_a_callback_reaches_the_page_twice_and_the_second_process_exits_0(self):
        second = self.start_again(CALLBACK)
        self.assertTrue(wait_until(lambda: len(self.callbacks()) == 2), reports(self.first))
        self.assertEqual(self.callbacks(), [CALLBACK, CALLBACK])
        self.assertIn('[single-instance] Second instance args: ["%s", "vantrel://auth/callback"]' % TESTBED,
                      self.first.stdout)
        self.assertIn("[deep-link] Received URL: vantrel://auth/callback", self.first.stdout)
        self.assertEqual(second.stdout, [])
        self.assert_no_query_logged(self.first, second)

    def test_without_arguments_the_window_only_comes_forward(self):
        subprocess.run(["xdotool", "key", "ctrl+shift+h"], check=True)
        self.assertTrue(wait_until(lambda: not is_viewable(self.window)), "Ctrl+Shift+H hides the window")
        self.start_again()
        self.assertTrue(wait_until(lambda: is_viewable(self.window)), "a second start brings the window forward")
        self.assertEqual(self.after_a_later_start(), [])

    def test_with_two_arguments_the_callback_arrives_once(self):
        self.start_again(CALLBACK, "--again")
        self.assertTrue(wait_until(lambda: len(self.callbacks()) == 1))
        self.assertEqual(self.after_a_later_start(), [CALLBACK])
        self.assert_no_query_logged(self.first)


class GlobalShortcuts(unittest.TestCase):
    def setUp(self):
        self.program = Program(TESTBED, "--scenario=listen")
        self.addCleanup(self.program.stop)
        self.program.wait_for_line(lambda line: line == '[testbed] "listening"')
        self.window = find_window("Vantrel")

    def toggles(self):
        return [r for r in reports(self.program) if isinstance(r, dict) and r.get("event") == "toggle-listening"]

    def test_ctrl_shift_g_hides_and_shows_with_the_background_made_transparent_again(self):
        subprocess.run(["xdotool", "key", "ctrl+shift+g"], check=True)
        self.assertTrue(wait_until(lambda: not is_viewable(self.window)))
        self.assertTrue(wait_until(lambda: reports(self.program)[-1] == {"body": "red"}), reports(self.program))
        subprocess.run(["xdotool", "key", "ctrl+shift+g"], check=True)
        self.assertTrue(wait_until(lambda: is_viewable(self.window)))
        self.assertTrue(wait_until(lambda: reports(self.program)[-1] == {"body": "transparent"}), reports(self.program))

    def test_ctrl_shift_l_emits_once_per_press_even_when_held(self):
        subprocess.run(["xdotool", "key", "ctrl+shift+l"], check=True)
        self.assertTrue(wait_until(lambda: len(self.toggles()) == 1))
        subprocess.run(["xdotool", "keydown", "ctrl+shift+l"], check=True)
        time.sleep(1.5)  # long enough for the server's key repeat to start
        subprocess.run(["xdotool", "keyup", "ctrl+shift+l"], check=True)
        self.assertTrue(wait_until(lambda: len(self.toggles()) == 2))
        self.assertTrue(is_viewable(self.window))
        # Hot keys are taken in the order pressed: once the next one has hidden the window, any
        # toggle the held key made has been emitted. (The page's background is no sign here: the
        # transparency routine of the earlier focus may still run and clear the hidden page's red.)
        subprocess.run(["xdotool", "key", "ctrl+shift+g"], check=True)
        self.assertTrue(wait_until(lambda: not is_viewable(self.window)))
        self.assertEqual(self.toggles(), [{"event": "toggle-listening", "payload": None}] * 2)


class TakenShortcut(unittest.TestCase):
    def test_a_shortcut_another_client_holds_stops_the_start_up_with_101(self):
        holder = subprocess.Popen([KEY_HOLDER, "l"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "holding")
            program = Program(TESTBED)
            try:
                self.assertEqual(program.wait_exit(timeout=60), 101)
                self.assertIn("Failed to setup app: error encountered during setup hook: "
                              "HotKey already registered: Ctrl+Shift+L", program.stderr)
            finally:
                program.stop()
        finally:
            holder.stdin.close()
            holder.wait(timeout=10)
            holder.stdout.close()


class NoDisplay(unittest.TestCase):
    def test_without_a_display_the_program_says_why_ends_with_101_and_keeps_the_token_file(self):
        data_home = tempfile.mkdtemp(prefix="vantrel-no-display-")
        try:
            folder = os.path.join(data_home, "com.vantrel.app")
            os.makedirs(folder)
            stored = b'{"access_token":"a","refresh_token":"r"}'
            with open(os.path.join(folder, "auth_tokens.json"), "wb") as tokens:
                tokens.write(stored)
            program = Program(PROGRAM, env={"DISPLAY": None, "WAYLAND_DISPLAY": None, "XDG_DATA_HOME": data_home})
            try:
                self.assertEqual(program.wait_exit(timeout=60), 101)
                program.wait_for_line(lambda line: line.startswith("error while running"), timeout=5)
                self.assertIn("error while running Vantrel: the display could not be opened", program.stderr)
            finally:
                program.stop()
            self.assertEqual(os.listdir(folder), ["auth_tokens.json"])
            with open(os.path.join(folder, "auth_tokens.json"), "rb") as tokens:
                self.assertEqual(tokens.read(), stored)
        finally:
            shutil.rmtree(data_home, ignore_errors=True)


class SelfUpdate(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vantrel-update-")
        self.host = ReleaseHost(self.folder)
        # The program runs from a folder of its own, which the update may write to.
        self.program_file = os.path.join(self.folder, "vantrel-testbed")
        shutil.copy2(TESTBED, self.program_file)

    def tearDown(self):
        self.host.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self):
        return Program(self.program_file, "--scenario=update", "--updater-endpoint=" + self.host.url("latest.json"),
                       "--updater-pubkey=" + self.host.pubkey, "--updater-ca=" + self.host.ca_file)

    def test_the_program_updates_itself_and_restarts_as_the_new_version(self):
        self.host.publish("2.3.0", TESTBED_NEXT, "vantrel-testbed")
        program = self.start()
        try:
            self.assertEqual(program.wait_exit(timeout=60), 0)
            # The restarted process shares the output, checks again and leaves by itself.
            program.wait_for_line(lambda line: line == '[testbed] "up to date"', timeout=60, stop_on_exit=False)
            self.assertEqual(reports(program), [{"version": "2.2.0"}, {"found": "2.3.0"}, {"installed": {"ok": None}},
                                                {"version": "2.3.0"}, "up to date"])
            with open(self.program_file, "rb") as installed, open(TESTBED_NEXT, "rb") as new:
                self.assertTrue(installed.read() == new.read(), "the program file is not the new release")
            self.assertTrue(os.access(self.program_file, os.X_OK))
            self.assertEqual(sorted(os.listdir(self.folder)).count("vantrel-testbed"), 1)
        finally:
            program.stop()

    def test_a_tampered_release_is_refused_and_the_program_stays(self):
        self.host.publish("2.3.0", TESTBED_NEXT, "vantrel-testbed", tamper=True)
        with open(self.program_file, "rb") as before:
            original = before.read()
        program = self.start()
        try:
            line = program.wait_for_line(lambda line: line.startswith('[testbed] {"installed"'), timeout=60)
            self.assertIn("Signature verification failed", line)
            self.assertIsNone(program.process.poll(), "no restart after a refused update")
            with open(self.program_file, "rb") as after:
                self.assertTrue(after.read() == original)
        finally:
            program.stop()


if __name__ == "__main__":
    unittest.main()
