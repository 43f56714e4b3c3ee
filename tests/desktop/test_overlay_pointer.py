"""The session overlay of the real program under real pointer input, with and without a window
manager: a press that is not a move loses no click, and a press held and moved moves the window.

The demonstration build reaches the overlay against the local stand-ins; each case starts from a
fresh program, signed in and through the wizard.
"""
import itertools
import json
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
from demo import Demo, run_wizard, sign_in, wait_for  # noqa: E402
from desktop_support import end_process, run_tool  # noqa: E402

BUILD_DIR = os.environ["VANTREL_BUILD_DIR"]
ARTIFACTS = os.environ.get("VANTREL_ARTIFACTS", "/tmp")
ACTION_WAIT = 10  # seconds for a click's effect to show; a lost click never shows it
MOVE = 40  # pixels

# Page places (window pixels) that a person would press: the toolbar's own background, the open
# menu's outside layer over the answer panel, and the menu's "Zoom" label.
PLACES = r"""
(() => {
  const scale = window.devicePixelRatio || 1;
  const at = (x, y) => ({ x: Math.round(x * scale), y: Math.round(y * scale) });
  const own = 'button, a, input, textarea, select';
  const firstPoint = (rect, fits) => {
    for (let y = rect.top + 2; y < rect.bottom - 1; y += 2) {
      for (let x = rect.left + 2; x < rect.right - 1; x += 2) {
        if (fits(document.elementFromPoint(x, y))) return at(x, y);
      }
    }
    return null;
  };
  const toolbar = document.querySelector('[role=toolbar]');
  const surface = toolbar?.parentElement;
  const backdrop = document.querySelector('[data-testid=overlay-menu-backdrop]');
  const zoom = [...document.querySelectorAll('[role=menu] span')].find((el) => el.textContent === 'Zoom');
  const below = toolbar && { left: 20, right: innerWidth / 3, top: surface.getBoundingClientRect().bottom + 20,
                             bottom: innerHeight - 20 };
  const zoomRect = zoom?.getBoundingClientRect();
  return {
    toolbar: toolbar && firstPoint(toolbar.getBoundingClientRect(),
                                   (el) => el && surface.contains(el) && !el.closest(own)),
    backdrop: backdrop && firstPoint(below, (el) => el === backdrop),
    zoom: zoomRect ? at(zoomRect.left + zoomRect.width / 2, zoomRect.top + zoomRect.height / 2) : null,
  };
})()
"""

# What each button the cases click changes: a click has acted once what it reads is different.
MENU_OPEN = "__drive.find('button', 'Menu')?.getAttribute('aria-expanded') === 'true'"
TRANSCRIPT_ON = "__drive.find('button', 'Transcript')?.getAttribute('aria-pressed') === 'true'"
ZOOM = "document.documentElement.style.getPropertyValue('zoom') || '1'"


class WindowManager:
    """Debian's openbox on the test display, stopped by its process id."""

    def __init__(self):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for(lambda: self.process.poll() is not None or self._running(), "openbox to manage the display")
        if self.process.poll() is not None:
            raise AssertionError("openbox ended at its start")

    @staticmethod
    def _running():
        check = run_tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
        if "window id" not in check:
            return False
        window = check.split()[-1]
        return "openbox" in run_tool("xprop", "-id", window, "_NET_WM_NAME").lower()

    def stop(self):
        end_process(self.process)


def xdotool(*args):
    subprocess.run(["xdotool", *[str(arg) for arg in args]], check=True, timeout=30)


class OverlayPointer(unittest.TestCase):
    window_manager = False

    def setUp(self):
        if self.window_manager:
            manager = WindowManager()
            self.addCleanup(manager.stop)
        folder = os.path.join(ARTIFACTS, "overlay-pointer", self.id().rsplit(".", 2)[-2] + "-" + self._testMethodName)
        self.demo = Demo(BUILD_DIR, folder)
        self.addCleanup(self.demo.stop)
        self.page = self.demo.page
        with self.demo.explained():
            sign_in(self.demo)
            run_wizard(self.demo)

    # What a person does, in window pixels.
    def origin(self):
        geometry = run_tool("xdotool", "getwindowgeometry", "--shell", str(self.page.window))
        box = dict(line.split("=", 1) for line in geometry.split())
        return int(box["X"]), int(box["Y"])

    def place(self, name):
        return self.page.wait("(p => p.%s)(%s)" % (name, PLACES), "a place on the %s" % name)

    def press_and_release(self, place):
        xdotool("mousemove", "--window", self.page.window, place["x"], place["y"], "click", 1)

    def shows(self, expression, what):
        """Whether the page comes to show it within the time a click takes to act."""
        try:
            self.page.wait(expression, what, timeout=ACTION_WAIT)
            return True
        except AssertionError:
            return False

    def open_menu(self):
        self.page.click("Menu")
        self.page.wait(MENU_OPEN, "the menu to open")

    def assert_clicks_act(self, started_at, *clicks):
        """Each click on a button changes what the button changes, and the window stays where it was."""
        for name, changes in clicks:
            before = self.page.eval(changes)
            self.page.click(name)
            self.assertTrue(self.shows("(%s) !== %s" % (changes, json.dumps(before)), name),
                            "the click on %r after the press was lost" % name)
        self.assertEqual(self.origin(), started_at, "the window moved")

    def test_a_press_on_the_toolbar_background_loses_no_click(self):
        started_at = self.origin()
        self.press_and_release(self.place("toolbar"))
        self.assert_clicks_act(started_at, ("Transcript", TRANSCRIPT_ON), ("Transcript", TRANSCRIPT_ON))

    def test_a_press_outside_the_open_menu_closes_it_and_loses_no_click(self):
        self.open_menu()
        started_at = self.origin()
        self.press_and_release(self.place("backdrop"))
        self.page.wait("!(%s)" % MENU_OPEN, "the menu to close")
        self.assert_clicks_act(started_at, ("Menu", MENU_OPEN))

    def test_a_press_on_the_menus_zoom_row_keeps_it_open_and_loses_no_click(self):
        self.open_menu()
        started_at = self.origin()
        self.press_and_release(self.place("zoom"))
        self.assertTrue(self.page.eval(MENU_OPEN), "a press on the menu's own panel closed it")
        self.assert_clicks_act(started_at, ("+", ZOOM), ("Reset", ZOOM))
        self.demo.shot("menu")

    def test_a_held_press_on_the_toolbar_moves_the_window_with_the_pointer(self):
        x0, y0 = self.origin()
        place = self.place("toolbar")
        start = (x0 + place["x"], y0 + place["y"])
        xdotool("mousemove", *start)
        xdotool("mousedown", 1)
        try:
            # The move begins once the page's press has reached the shell; the pointer's later
            # steps are what carry the window, so they go on until it has followed.
            nudges = itertools.cycle((1, 0))

            def followed():
                xdotool("mousemove", start[0] + MOVE - next(nudges), start[1])
                xdotool("mousemove", start[0] + MOVE, start[1])
                return self.origin() == (x0 + MOVE, y0)
            wait_for(followed, "the window to follow the pointer", timeout=30)
        finally:
            xdotool("mouseup", 1)
        self.assertEqual(self.origin(), (x0 + MOVE, y0))
        self.assert_clicks_act((x0 + MOVE, y0), ("Transcript", TRANSCRIPT_ON))
        self.demo.shot("moved")


class OverlayPointerUnderOpenbox(OverlayPointer):
    window_manager = True


if __name__ == "__main__":
    unittest.main()
