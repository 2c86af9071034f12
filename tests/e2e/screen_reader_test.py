#!/usr/bin/python3
"""What a screen reader gets from Orvex, read through the real AT-SPI bus.

Starts a virtual X display, a private session bus with the accessibility bus launcher on it,
then the real orvex on its virtual board with settings of its own, and reads the windows'
accessible tree with pyatspi as a screen reader does: roles, names, states, texts, children.
Qt's in-process interfaces are not enough to see what goes over the bus (a list whose entries
Qt had but never sent passed every in-process check).

Usage: screen_reader_test.py ORVEX_EXECUTABLE ORVEX_KEYD_EXECUTABLE
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ORVEX = None
KEYD = None
CAP_S = 20.0


def wait_for(what, cap_s=CAP_S, step_s=0.1):
    """Polls what() until it returns something true; returns that, or None at the cap."""
    end = time.monotonic() + cap_s
    while True:
        value = what()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(step_s)


class Session:
    """Xvfb, a session bus, the AT-SPI bus launcher and orvex, each in a process group of its
    own so that each is ended by its own id."""

    def __init__(self):
        self.children = []
        self.folder = tempfile.mkdtemp(prefix="orvex-atspi-")
        self.env = dict(os.environ)

    def start(self, program, args, env=None, **kwargs):
        child = subprocess.Popen([program] + args, env=env or self.env, start_new_session=True,
                                 **kwargs)
        self.children.append(child)
        return child

    def up(self, settings):
        display_r, display_w = os.pipe()
        self.start("Xvfb", ["-displayfd", str(display_w), "-screen", "0", "1920x1200x24",
                            "-nolisten", "tcp"], pass_fds=(display_w,),
                   stderr=subprocess.DEVNULL)
        os.close(display_w)
        with os.fdopen(display_r) as r:
            number = r.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("XAUTHORITY", None)

        bus = self.start("dbus-daemon", ["--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.start("/usr/libexec/at-spi-bus-launcher", ["--launch-immediately"],
                   stderr=subprocess.DEVNULL)
        # pyatspi finds the accessibility bus through the session bus of this process.
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

        # The station Orvex connects to at start, so that the link's mark has something to say.
        port_file = os.path.join(self.folder, "keyd.port")
        self.start(KEYD, ["--listen", "127.0.0.1:0", "--port-file", port_file, "--id", "DEMO"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = wait_for(lambda: os.path.exists(port_file) and open(port_file).read().strip())
        if not port:
            raise RuntimeError("orvex-keyd did not start")
        settings = dict(settings)
        settings["Orvex.ini"] = ("[TargetServer]\nIP=127.0.0.1\nPort=%s\nID=DEMO\n" % port +
                                 settings.get("Orvex.ini", ""))

        config = os.path.join(self.folder, "config")
        os.mkdir(config)
        for name, text in settings.items():
            with open(os.path.join(config, name), "w", encoding="utf-8") as f:
                f.write(text)
        env = dict(self.env)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        self.orvex = self.start(ORVEX, ["--virtual-board", "--connect-at-start", "--config-dir",
                                         config], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def down(self):
        for child in reversed(self.children):
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(child.pid, signal.SIGKILL)
                    child.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def states(node):
    import pyatspi
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def interfaces(node):
    import pyatspi
    return set(pyatspi.listInterfaces(node))


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def find(node, role, name):
    if node.getRoleName() == role and node.name == name:
        return node
    for child in children(node):
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def find_in_app(app, role, name):
    """Looks the node up anew each time: a window's tree is read as the reader meets it."""
    try:
        return find(app, role, name)
    except Exception:  # a node that went away while being read: try again
        return None


class ScreenReaderTest(unittest.TestCase):
    session = None
    app = None

    @classmethod
    def setUpClass(cls):
        cls.session = Session()
        # Settings other than the defaults, so that what is read is what was loaded.
        cls.session.up({
            "Orvex.ini": "[KeyMode]\nMODE=2\nSpeed=50\nContact=2\nRatio=3\nDotSpace=7\n"
                         "DashSpace=4\nKeyBoard=1\n[SideTone]\nFreqency=600\n",
            "CwKeyBoard.ini": "[Key]\nCharSpace=3\nWordSpace=5\n",
        })
        import pyatspi
        cls.pyatspi = pyatspi

        def orvex_app():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == "orvex":
                    log = find_in_app(app, "text", "ログ")
                    if log is not None and "USBデバイスを使用できます" in text_of(log):
                        return app
            return None

        cls.app = wait_for(orvex_app)
        if cls.app is None:
            cls.session.down()
            raise RuntimeError("orvex did not show up on the accessibility bus")

    @classmethod
    def tearDownClass(cls):
        cls.session.down()

    def node(self, role, name):
        found = wait_for(lambda: find_in_app(self.app, role, name))
        self.assertIsNotNone(found, "no %s named %r" % (role, name))
        return found

    def assertListSpeaks(self, name, shown, entries):
        """A drop-down list as a screen reader reads it: its name, the shown entry as its text,
        its entries as items of a child list, the shown one selected."""
        box = self.node("combo box", name)
        self.assertIn("Text", interfaces(box), name)
        self.assertEqual(text_of(box), shown, name)
        lists = [c for c in children(box) if c.getRoleName() == "list"]
        self.assertEqual(len(lists), 1, name)
        items = children(lists[0])
        self.assertEqual([i.name for i in items], entries, name)
        self.assertEqual([i.name for i in items if "selected" in states(i)], [shown], name)

    def test_every_list_of_the_main_window_says_its_entry_and_its_entries(self):
        tenths = ["%.1f" % (x / 10) for x in range(5, 16)]
        cases = [
            ("接点", "10", [str(x) for x in range(0, 55, 5)]),
            ("単点", "1.2", tenths),
            ("長点", "3.6", ["%.1f" % (3 + x / 5) for x in range(9)]),
            ("長間", "0.9", tenths),
            ("サイドトーン周波数 (Hz)", "600", [str(x) for x in range(300, 1300, 100)]),
        ]
        for name, shown, entries in cases:
            with self.subTest(list=name):
                self.assertListSpeaks(name, shown, entries)

    def test_the_lists_of_the_keyboard_window_say_their_entry(self):
        for name, shown in (("文字間", "5"), ("語間", "8")):
            with self.subTest(list=name):
                box = self.node("combo box", name)
                self.assertEqual(text_of(box), shown)
                lists = [c for c in children(box) if c.getRoleName() == "list"]
                self.assertEqual(len(lists), 1)
                items = children(lists[0])
                self.assertGreater(len(items), 1)
                self.assertIn(shown, [i.name for i in items if "selected" in states(i)])

    def test_the_mode_buttons_are_radio_buttons_and_follow_a_press(self):
        names = ["スルー", "バグキー", "エレキー"]
        buttons = [self.node("radio button", n) for n in names]
        self.assertEqual([("checked" in states(b)) for b in buttons], [False, False, True])
        press = buttons[1].queryAction()
        actions = [press.getName(i) for i in range(press.nActions)]
        self.assertTrue(actions, "the mode button offers no action")
        press.doAction(0)
        self.assertTrue(wait_for(lambda: [("checked" in states(self.node("radio button", n)))
                                          for n in names] == [False, True, False]))
        # Back to the loaded mode, so that the other cases read what was loaded.
        self.node("radio button", "エレキー").queryAction().doAction(0)
        self.assertTrue(wait_for(lambda: "checked" in states(self.node("radio button", "エレキー"))))

    def assertReadOnlyText(self, node, contains):
        st = states(node)
        self.assertIn("read only", st)
        self.assertNotIn("editable", st)
        self.assertNotIn("EditableText", interfaces(node))
        self.assertIn(contains, text_of(node))

    def test_the_log_is_read_only(self):
        self.assertReadOnlyText(self.node("text", "ログ"), "USBデバイスを使用できます")

    def test_the_usb_io_window_lists_and_device_field(self):
        self.node("push button", "ＵＳＢ").queryAction().doAction(0)
        device = "Virtual USB-IO Device VID=1352 PID=0121"
        field = self.node("text", "使用するデバイス")
        self.assertReadOnlyText(field, device)
        devices = self.node("list", "USB デバイスリスト")
        self.assertEqual([i.name for i in children(devices) if "selected" in states(i)], [device])
        for name in ["J1 OUTPUT %d" % i for i in range(8)] + ["J2 INPUT %d" % i for i in range(4)]:
            with self.subTest(list=name):
                box = self.node("combo box", name)
                shown = text_of(box)
                self.assertTrue(shown, name)
                lists = [c for c in children(box) if c.getRoleName() == "list"]
                self.assertEqual(len(lists), 1, name)
                items = children(lists[0])
                self.assertIn(shown, [i.name for i in items])
                self.assertEqual([i.name for i in items if "selected" in states(i)], [shown])

    def test_the_link_mark_says_its_state_in_words_and_is_a_tab_stop(self):
        # The station reports about once a second once the extended stream runs.
        mark = wait_for(lambda: find_in_app(self.app, "status bar", "リンク状態"))
        self.assertIsNotNone(mark, "no link mark while connected")
        told = wait_for(lambda: mark.description.startswith("良好: ") and mark.description)
        self.assertTrue(told, "the description: %r" % mark.description)
        self.assertIn("欠落 0", told)
        self.assertIn("focusable", states(mark))


if __name__ == "__main__":
    ORVEX = sys.argv.pop(1)
    KEYD = sys.argv.pop(1)
    unittest.main(verbosity=2)
