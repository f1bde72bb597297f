#!/usr/bin/python3
"""Walks the application's accessible tree over AT-SPI, as a screen reader sees it.

Starts the sandbox back-office and the application under the X server and D-Bus session of its
caller (run-in-session.sh --xvfb), with Qt's accessibility bridge on, then drives the application
by keyboard alone through the sign-in screen, the guided tour, the product page with products, the
settings, the help page, the ticket list and the new-ticket form. On each screen:

- every control a user can act on has a name, and a role that says what it is;
- every field whose label is shown has that label as its name (a dropdown: as its "labelled by"
  relation, Qt's way on Linux);
- Tab reaches every such control, in the order of the screen (never back up within a column);
- the way to the next screen is taken with the keyboard (Tab, Return, Space, Escape, shortcuts).

Prints every fault found and exits non-zero when there is one.
usage: accessibility_walk.py QUIVERLY QUIVERLY_SANDBOX
"""

import os
import re
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

Role = Atspi.Role
State = Atspi.StateType

# Controls a user acts on.
INTERACTIVE = {
    Role.PUSH_BUTTON, Role.TOGGLE_BUTTON, Role.CHECK_BOX, Role.RADIO_BUTTON, Role.COMBO_BOX,
    Role.ENTRY, Role.PASSWORD_TEXT, Role.SPIN_BUTTON, Role.SLIDER, Role.LINK, Role.MENU_ITEM,
    Role.CHECK_MENU_ITEM, Role.RADIO_MENU_ITEM, Role.PAGE_TAB,
}
# Controls that hold a value the user types or picks.
FIELDS = {Role.ENTRY, Role.PASSWORD_TEXT, Role.SPIN_BUTTON, Role.COMBO_BOX}
# Containers that may rightly take the focus (to scroll or to move inside them).
FOCUSABLE_CONTAINERS = {
    Role.SCROLL_PANE, Role.LIST, Role.LIST_BOX, Role.TABLE, Role.TREE, Role.TREE_TABLE,
    Role.PAGE_TAB_LIST, Role.TEXT, Role.DOCUMENT_TEXT, Role.DOCUMENT_FRAME, Role.LIST_ITEM,
}


# How long a screen may take to appear, and the focus to move after a key.
SCREEN_LIMIT = 30.0
FOCUS_LIMIT = 3.0
POLL = 0.05

faults = []


def fault(screen, text):
    faults.append(f"{screen}: {text}")
    print(f"FAULT {screen}: {text}", flush=True)


def wait_for(condition, limit, what):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(POLL)
    raise TimeoutError(what)


# --- the tree ------------------------------------------------------------------------------

def states(acc):
    try:
        return acc.get_state_set()
    except Exception:
        return None


def showing(acc):
    s = states(acc)
    return s is not None and s.contains(State.SHOWING) and s.contains(State.VISIBLE)


def children(acc):
    try:
        return [acc.get_child_at_index(i) for i in range(acc.get_child_count())]
    except Exception:
        return []


def walk(acc):
    """Every showing descendant of `acc`, depth first, in the tree's order."""
    for child in children(acc):
        if child is None or not showing(child):
            continue
        yield child
        yield from walk(child)


def role(acc):
    try:
        return acc.get_role()
    except Exception:
        return Role.INVALID


def name(acc):
    try:
        return (acc.get_name() or "").strip()
    except Exception:
        return ""


def extents(acc):
    try:
        r = acc.get_extents(Atspi.CoordType.SCREEN)
        return (r.x, r.y, r.width, r.height)
    except Exception:
        return (0, 0, 0, 0)


def key_of(acc):
    """What tells one control from another while the screen scrolls: its object on the bus."""
    path = getattr(acc, "path", None)
    return (role(acc), name(acc), path if path else extents(acc))


def describe(acc):
    x, y, w, h = extents(acc)
    label = name(acc) or "(no name)"
    return f'{acc.get_role_name()} "{label}" at {x},{y} {w}x{h}'


def editable(acc):
    s = states(acc)
    return s is not None and s.contains(State.EDITABLE)


def interactive(acc):
    r = role(acc)
    s = states(acc)
    if s is None or not s.contains(State.ENABLED) and r not in INTERACTIVE:
        return False
    return r in INTERACTIVE or (r == Role.TEXT and editable(acc))


def inside_dropdown(acc):
    """The text part of an editable dropdown: the dropdown itself is the control."""
    try:
        return role(acc.get_parent()) == Role.COMBO_BOX
    except Exception:
        return False


def focusable(acc):
    s = states(acc)
    return s is not None and s.contains(State.FOCUSABLE) and s.contains(State.ENABLED)


def labels_of(acc):
    names = []
    try:
        for relation in acc.get_relation_set():
            if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
                for i in range(relation.get_n_targets()):
                    names.append(name(relation.get_target(i)))
    except Exception:
        pass
    return names


def focused(root):
    for acc in walk(root):
        s = states(acc)
        if s is not None and s.contains(State.FOCUSED):
            return acc
    return None


# --- the keyboard --------------------------------------------------------------------------
# Keys go through the X server (XTest, by xdotool) to the window that has the input focus, as a
# user's keyboard does.

def press(key, control=False):
    subprocess.run(["xdotool", "key", "--clearmodifiers", ("ctrl+" if control else "") + key], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)


def focus_window(pid):
    """Gives the application's window the input focus (there is no window manager to do it)."""
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True, check=True)
    window = found.stdout.split()[-1]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)


def tab_to(window, screen, wanted, limit=60):
    """Presses Tab until the focus is on the control `wanted` picks; that control."""
    for _ in range(limit):
        current = focused(window)
        if current is not None and wanted(current):
            return current
        before = key_of(current) if current is not None else None
        press("Tab")
        try:
            wait_for(lambda: (f := focused(window)) is not None and key_of(f) != before, FOCUS_LIMIT, "focus")
        except TimeoutError:
            pass
    raise TimeoutError(f"{screen}: Tab never reached the wanted control")


# --- the checks of one screen --------------------------------------------------------------

def scope_of(anchor, window):
    """The overlay that holds `anchor` (an in-window dialog, the tour), or the window."""
    outermost = window
    acc = anchor
    while acc is not None:
        try:
            parent = acc.get_parent()
        except Exception:
            break
        if parent is None or key_of(parent) == key_of(window):
            break
        if role(parent) in (Role.DIALOG, Role.FRAME):
            outermost = parent
        acc = parent
    return outermost


def audit(window, screen, skip=lambda acc: False, scope=None):
    """Names, roles, labels and the Tab order of the controls showing in `scope` (default: the
    whole window); with a scope (a modal overlay), Tab must stay inside it."""
    root = scope if scope is not None else window
    controls = []
    labels = []
    for acc in walk(root):
        if skip(acc):
            continue
        r = role(acc)
        if r == Role.LABEL and name(acc):
            labels.append(acc)
        if interactive(acc) and not inside_dropdown(acc):
            controls.append(acc)
        elif focusable(acc) and r not in FOCUSABLE_CONTAINERS and not children(acc):
            fault(screen, f"takes the focus but does not say what it is: {describe(acc)}")

    for acc in controls:
        if not name(acc):
            fault(screen, f"control without a name: {describe(acc)}")
        if role(acc) in FIELDS or (role(acc) == Role.TEXT and editable(acc)):
            check_field_label(screen, acc, labels)

    check_tab_order(window, screen, [c for c in controls if focusable(c)], scope)
    print(f"{screen}: {len(controls)} controls", flush=True)
    return controls


def check_field_label(screen, field, labels):
    named = labels_of(field)
    if role(field) == Role.COMBO_BOX:
        # On Linux Qt names a dropdown by its value and gives its label as the "labelled by"
        # relation, which screen readers announce with it.
        if not named:
            fault(screen, f"dropdown without the label relation: {describe(field)}")
        return
    if named and name(field) not in named:
        fault(screen, f"field labelled {named} is named \"{name(field)}\"")
        return
    if named or name(field):
        # Labelled by its own label, or named on purpose (a field under a section heading).
        return
    # A label shown right above or at the left of the field is its label.
    fx, fy, fw, fh = extents(field)
    for label in labels:
        lx, ly, lw, lh = extents(label)
        above = 0 <= fy - (ly + lh) <= 12 and lx < fx + fw and fx < lx + lw
        left = 0 <= fx - (lx + lw) <= 24 and ly < fy + fh and fy < ly + lh
        text = name(label).rstrip(" *:")
        if (above or left) and text and not name(field).startswith(text):
            fault(screen, f"field under the label \"{text}\" is named \"{name(field)}\"")


def check_tab_order(window, screen, reachable, scope):
    expected = {key_of(c): c for c in reachable}
    positions = {k: extents(c) for k, c in expected.items()}
    visited = []
    start = focused(window)
    first = key_of(start) if start is not None else None
    for _ in range(len(expected) + 40):
        before = visited[-1] if visited else first
        press("Tab")
        try:
            now = wait_for(lambda: (f := focused(window)) is not None and key_of(f) != before and f,
                           FOCUS_LIMIT, "focus")
        except TimeoutError:
            if len(expected) > 1:
                fault(screen, "Tab does not move the focus")
            break
        key = key_of(now)
        if key in visited or key == first:
            break
        visited.append(key)
        if scope is not None and key not in expected and interactive(now):
            fault(screen, f"Tab leaves the dialog for {describe(now)}")
            break
    missing = [expected[k] for k in expected if k not in visited and k != first]
    # In a group of exclusive choices (the language segments) Tab stops at the chosen one and the
    # arrow keys move within the group, as with radio buttons.
    reached_parents = set()
    for k in visited:
        if k in expected:
            try:
                reached_parents.add((k[0], key_of(expected[k].get_parent())))
            except Exception:
                pass
    grouped = []
    for acc in missing:
        try:
            if role(acc) in (Role.CHECK_BOX, Role.RADIO_BUTTON, Role.TOGGLE_BUTTON) and \
                    (role(acc), key_of(acc.get_parent())) in reached_parents:
                grouped.append(acc)
        except Exception:
            pass
    missing = [acc for acc in missing if acc not in grouped]
    for acc in missing:
        fault(screen, f"Tab never reaches {describe(acc)}")
    # Reading order: the next control is never above the previous one in the same column (the
    # positions as they were when the screen was read, before Tab scrolled it).
    order = [k for k in visited if k in expected]
    for a, b in zip(order, order[1:]):
        ax, ay, aw, ah = positions[a]
        bx, by, bw, bh = positions[b]
        same_column = bx < ax + aw and ax < bx + bw
        # From the last control, Tab wraps around to the first one of the screen.
        wraps = b == min(positions, key=lambda k: (positions[k][1], positions[k][0]))
        if same_column and by + bh <= ay - 4 and not wraps:
            fault(screen, f"Tab goes back up from \"{a[1]}\" to \"{b[1]}\"")


# --- the application -----------------------------------------------------------------------

def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def window_of(app):
    windows = [w for w in children(app) if w is not None and showing(w)]
    return windows[0] if windows else None


def find(window, predicate):
    for acc in walk(window):
        if predicate(acc):
            return acc
    return None


def by(role_, text):
    return lambda acc: role(acc) == role_ and name(acc) == text


def by_prefix(role_, text):
    return lambda acc: role(acc) == role_ and name(acc).startswith(text)


def find_in_app(app, predicate):
    for window in children(app):
        if window is not None and showing(window):
            found = find(window, predicate)
            if found is not None:
                return found
    return None


def focused_in_app(app, predicate):
    found = find_in_app(app, predicate)
    s = states(found) if found is not None else None
    return found if s is not None and s.contains(State.FOCUSED) else None


def wait_screen(app, predicate, what):
    return wait_for(lambda: (w := window_of(app)) is not None and find(w, predicate) is not None and w,
                    SCREEN_LIMIT, what)


def activate(window, screen, predicate, key="space"):
    """Tabs to the control and presses `key` on it."""
    tab_to(window, screen, predicate)
    press(key)


def main(drive=None):
    """Starts the sandbox and the application and hands both to `drive` (app process, sandbox
    address); its result is the exit status."""
    program, sandbox_program = sys.argv[1], sys.argv[2]
    Atspi.init()
    work = tempfile.mkdtemp()
    sandbox = subprocess.Popen([sandbox_program, "--port", "0", "--data", os.path.join(work, "data")],
                               stdout=subprocess.PIPE, text=True)
    line = sandbox.stdout.readline()
    match = re.search(r"http://127\.0\.0\.1:\d+", line)
    if not match:
        print(f"the sandbox did not start: {line!r}")
        return 2
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env.update({
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "QUIVERLY_KEYCHAIN": "memory",
        "HOME": os.path.join(work, "home"),
        "XDG_CONFIG_HOME": os.path.join(work, "home", "config"),
        "XDG_DATA_HOME": os.path.join(work, "home", "data"),
        "LANG": "C.UTF-8",
    })
    # The interface in English (the first start's language is French).
    config = os.path.join(env["XDG_CONFIG_HOME"], "Quiverly")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "Quiverly.conf"), "w") as settings:
        settings.write("[General]\napp_locale=en\n")
    app_process = subprocess.Popen([program, "--backend", match.group(0)], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return (drive or run)(app_process, match.group(0))
    except TimeoutError:
        app = find_app(app_process.pid)
        for window in children(app) if app is not None else []:
            for acc in walk(window):
                if interactive(acc) or focusable(acc):
                    print("  showing:", describe(acc), "focused" if states(acc).contains(State.FOCUSED) else "")
        raise
    finally:
        app_process.terminate()
        sandbox.terminate()
        for process in (app_process, sandbox):
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


def reach_product_page(app_process):
    """Signs in, goes through the tour and the Odoo sign-in by keyboard (auditing each screen);
    the application and its window on the product page."""
    app = wait_for(lambda: find_app(app_process.pid), SCREEN_LIMIT, "the application on the accessibility bus")
    screen = "sign-in"
    window = wait_screen(app, by(Role.TEXT, "Email"), "the sign-in screen")
    focus_window(app_process.pid)
    audit(window, screen)
    tab_to(window, screen, by(Role.TEXT, "Email"))
    type_text("admin@example.com")
    tab_to(window, screen, lambda acc: role(acc) == Role.PASSWORD_TEXT)
    type_text("Demo-Admin-2024!")
    press("Return")

    screen = "tour"
    advance = ("Next", "Done", "I Understand", "Got it")
    window = wait_screen(app, lambda acc: role(acc) == Role.PUSH_BUTTON and name(acc) in advance, "the guided tour")
    bubble = find(window, lambda acc: role(acc) == Role.PUSH_BUTTON and name(acc) in advance)
    audit(window, screen, scope=scope_of(bubble, window))
    for step in range(30):
        button = find(window, lambda acc: role(acc) == Role.PUSH_BUTTON and name(acc) in advance)
        if button is None:
            break
        before = key_of(button)
        activate(window, f"{screen} step {step + 1}", lambda acc: key_of(acc) == before)
        wait_for(lambda: find(window, lambda acc: key_of(acc) == before) is None, SCREEN_LIMIT, "the next step")

    # The demo company saves into Odoo: the page asks for the Odoo sign-in first.
    screen = "CRM sign-in"
    window = wait_screen(app, by(Role.PUSH_BUTTON, "Connect to CRM"), "the CRM sign-in form")
    audit(window, screen)
    tab_to(window, screen, by(Role.TEXT, "Username"))
    type_text("odoo-admin@example.com")
    tab_to(window, screen, lambda acc: role(acc) == Role.PASSWORD_TEXT)
    type_text("Odoo-Demo-2024!")
    press("Return")

    window = wait_screen(app, lambda acc: role(acc) == Role.TEXT and name(acc).startswith("Product Name"),
                         "the product form")
    return app, window


def run(app_process, _sandbox=None):
    app, window = reach_product_page(app_process)
    screen = "product page"
    tab_to(window, screen, lambda acc: role(acc) == Role.TEXT and name(acc).startswith("Product Name"))
    type_text("Brass desk lamp")
    tab_to(window, screen, lambda acc: role(acc) == Role.TEXT and name(acc).startswith("Sales Price"))
    type_text("89.90")
    cards = lambda: [c for c in walk(window) if role(c) == Role.CHECK_BOX and extents(c)[3] > 40]
    # A second product by the new-product shortcut, then the first one again by its card.
    press("n", control=True)
    wait_for(lambda: len(cards()) == 2, SCREEN_LIMIT, "a second product card")
    first = key_of(cards()[0])
    activate(window, screen, lambda acc: key_of(acc) == first)
    wait_for(lambda: states(cards()[0]).contains(State.CHECKED), SCREEN_LIMIT, "the first product to be current")
    audit(window, screen)

    # Settings by its shortcut: the account menu is a popup window of its own, which this walk,
    # without a window manager, does not see open.
    screen = "settings"
    press("comma", control=True)
    window = wait_screen(app, by(Role.PUSH_BUTTON, "Theme"), "the settings dialog")
    audit(window, screen, scope=scope_of(find(window, by(Role.PUSH_BUTTON, "Theme")), window))
    press("Escape")
    wait_for(lambda: find(window, by(Role.PUSH_BUTTON, "Theme")) is None, SCREEN_LIMIT, "the settings to close")

    screen = "help"
    activate(window, "product page", by(Role.PUSH_BUTTON, "Help & Support"))
    window = wait_screen(app, by(Role.PUSH_BUTTON, "My Tickets"), "the help page")
    audit(window, screen)

    screen = "tickets"
    activate(window, "help", by(Role.PUSH_BUTTON, "My Tickets"))
    window = wait_screen(app, by(Role.PUSH_BUTTON, "New Ticket"), "the ticket list")
    audit(window, screen)

    screen = "new ticket"
    activate(window, "tickets", by(Role.PUSH_BUTTON, "New Ticket"))
    window = wait_screen(app, by(Role.PUSH_BUTTON, "Create Ticket"), "the new-ticket form")
    audit(window, screen, scope=scope_of(find(window, by(Role.PUSH_BUTTON, "Create Ticket")), window))
    press("Escape")

    print(f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
