#!/usr/bin/python3
"""Reads K470prop's main sheet over the accessibility bus as a screen reader
would, then ends the program through its Abbrechen button.

Runs inside a private session bus (dbus-run-session). Starts the
accessibility bus (at-spi-bus-launcher; its registry daemon is started on
the bus by activation), then the program (the rest of the command line)
with Qt's accessibility switched on, and waits for it on the bus. Then, page
by page - each selected by the "Press" action of its tab, as a screen
reader's user selects it - it walks the window's tree and checks that every
control that takes the focus has a name and one of the roles a screen reader
knows how to operate, that the controls named below have their roles, and
that the signal bars are values from 0 to 100 with their text. Prints what
it read; exits 0 when all was as expected and the program ended by itself
with 0.

    read_sheet.py LANGUAGE PROGRAM [ARGS...]    (LANGUAGE: de or en)
"""
import os
import subprocess
import sys
import time

import pyatspi

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# Per page, in tab order: the tab's name, then controls by name -> role.
PAGES = {
    "de": [
        ("Verbindung", {"COM-Anschluß": "combo box", "Keine automatische Erkennung beim Programmstart": "check box",
                        "Verbindungspartner": "combo box", "Feldstärke": "progress bar",
                        "Qualität": "progress bar"}),
        ("Betriebsart", {"Betriebsart": "combo box", "Bits pro Sekunde": "combo box", "Protokoll": "combo box"}),
        ("Lokale Station", {"Name": "text", "Zurücksetzen": "push button"}),
        ("Partnerstation", {"Name": "text", "Angemeldete Teilnehmer": "tree"}),
    ],
    "en": [
        ("Connection", {"COM port": "combo box", "No automatic detection at program start": "check box",
                        "Link partner": "combo box", "Signal": "progress bar", "Quality": "progress bar"}),
        ("Operating Mode", {"Operating mode": "combo box", "Bit rate": "combo box", "Protocol": "combo box"}),
        ("Local Station", {"Name": "text", "Reset": "push button"}),
        ("Partner Station", {"Name": "text", "Registered handsets": "tree"}),
    ],
}
CONFIGURATION_STATE = {"de": "Konfigurationszustand", "en": "Configuration state"}
CANCEL = {"de": "Abbrechen", "en": "Cancel"}
# What a screen reader can operate.
OPERABLE = {"push button", "check box", "radio button", "combo box", "text", "entry", "password text", "list",
            "list item", "table", "tree table", "tree", "table cell", "table row", "page tab list", "page tab",
            "progress bar"}
# The controls of the pages: read whether they take the focus just now or not
# (a screen reader reads a disabled control too).
CONTROLS = OPERABLE - {"list item", "table cell", "table row", "page tab"}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def has(node, state):
    return node.getState().contains(state)


def walk(node, depth=0):
    """Every node below node, with node, depth first; the popups of combo
    boxes and what is not shown are left out."""
    yield node
    if node.getRole() == pyatspi.ROLE_COMBO_BOX or (depth > 0 and not has(node, pyatspi.STATE_SHOWING)):
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None and depth < 30:
            yield from walk(child, depth + 1)


def showing(nodes):
    return [n for n in nodes if has(n, pyatspi.STATE_SHOWING)]


class ProgramEnded(Exception):
    pass


def wait_for(predicate, timeout, what):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        try:
            result = predicate()
        except ProgramEnded:
            raise
        except Exception:  # the tree changes while it is read
            result = None
        if result:
            return result
        time.sleep(0.05)
    raise TimeoutError(what)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def sheet_window(app):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and any(n.getRole() == pyatspi.ROLE_PAGE_TAB_LIST for n in walk(window)):
            return window
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press"):
            return action.doAction(i)
    raise RuntimeError("no Press action on " + node.name)


def read_page(window, language, tab_name, expected):
    nodes = showing(list(walk(window)))
    by_name = {}
    for node in nodes:
        role = node.getRoleName()
        name = node.name
        focusable = has(node, pyatspi.STATE_FOCUSABLE) and node.getRole() not in (pyatspi.ROLE_FRAME,
                                                                                  pyatspi.ROLE_DIALOG)
        if focusable or role in CONTROLS:
            shown = "" if has(node, pyatspi.STATE_ENABLED) else " (disabled)"
            print(f"  {tab_name}: {role} '{name}'{shown}", flush=True)
            # A cell may be empty (a free slot has no release time).
            if not name.strip() and role not in ("table cell", "list item"):
                fail(f"{tab_name}: a {role} without a name")
            if role not in OPERABLE:
                fail(f"{tab_name}: '{name}' has the role '{role}'")
        by_name.setdefault(name, []).append(node)
    for name, role in expected.items():
        roles = [n.getRoleName() for n in by_name.get(name, [])]
        if role not in roles:
            fail(f"{tab_name}: no {role} named '{name}' (found {roles})")
            continue
        node = next(n for n in by_name[name] if n.getRoleName() == role)
        if role == "progress bar":
            value = node.queryValue()
            current = value.currentValue
            print(f"  {tab_name}: '{name}' = {current} of {value.minimumValue}..{value.maximumValue}, "
                  f"'{node.description}'", flush=True)
            if (value.minimumValue, value.maximumValue) != (0, 100) or not 0 <= current <= 100:
                fail(f"{name}: value {current} of {value.minimumValue}..{value.maximumValue}")
            if node.description != f"{name} {int(current)} %":
                fail(f"{name}: description '{node.description}'")


def main():
    language = sys.argv[1]
    program = sys.argv[2:]
    launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"])
    # Ours, not one that D-Bus would start for the first client that asks.
    wait_for(lambda: launcher.poll() is None and subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
        capture_output=True, text=True).stdout.strip().endswith("true"), 10, "the accessibility bus")
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    child = None
    try:
        child = subprocess.Popen(program, env=env)
        def running(value):
            if child.poll() is not None:
                raise ProgramEnded(f"the program ended with {child.returncode}")
            return value

        app = wait_for(lambda: running(find_app(child.pid)), 20, "the program on the accessibility bus")
        window = wait_for(lambda: running(sheet_window(app)), 20, "the sheet's window")
        print(f"window: {window.getRoleName()} '{window.name}'", flush=True)
        # The adapter has been found and read.
        wait_for(lambda: any(n.name == CONFIGURATION_STATE[language] for n in showing(list(walk(window)))), 40,
                 "the configuration state")
        tab_list = next(n for n in walk(window) if n.getRole() == pyatspi.ROLE_PAGE_TAB_LIST)
        tabs = [tab_list.getChildAtIndex(i) for i in range(tab_list.childCount)]
        names = [t.name for t in tabs]
        expected_names = [name for name, _ in PAGES[language]]
        if names != expected_names:
            fail(f"tabs {names}, expected {expected_names}")
        for tab, (tab_name, expected) in zip(tabs, PAGES[language]):
            if tab.getRole() != pyatspi.ROLE_PAGE_TAB:
                fail(f"tab '{tab.name}' has the role {tab.getRoleName()}")
            press(tab)
            wait_for(lambda: has(tab, pyatspi.STATE_SELECTED), 10, f"tab {tab_name} selected")
            # The page's controls are shown, not just the tab selected.
            wait_for(lambda: all(name in {n.name for n in showing(list(walk(window)))} for name in expected), 10,
                     f"page {tab_name}")
            read_page(window, language, tab_name, expected)
        # The normal way out: Abbrechen.
        cancel = next(n for n in showing(list(walk(window)))
                      if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == CANCEL[language])
        press(cancel)
        status = child.wait(timeout=20)
        print(f"ended with {status}", flush=True)
        if status != 0:
            fail(f"the program ended with {status}")
    except Exception as error:  # noqa: BLE001 - every fault is the test's failure
        fail(f"{type(error).__name__}: {error}")
    finally:
        if child is not None and child.poll() is None:
            child.kill()
            child.wait()
        launcher.terminate()
        try:
            launcher.wait(timeout=5)
        except subprocess.TimeoutExpired:
            launcher.kill()
            launcher.wait()
    print("done" if not failures else f"{len(failures)} failures", flush=True)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
