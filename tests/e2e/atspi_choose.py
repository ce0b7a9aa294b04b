#!/usr/bin/env python3
"""A screen reader's view of TKX, through AT-SPI: finds the controls by role and name, checks what
they tell, opens and closes the list and hears it, chooses a 'Mech through its list item, finds it
the list's selection, presses the button and then the confirmation's OK. With --x11 it also
types into the field with xdotool and counts the text changes heard, and opens and closes the
list, leaving it each way there is and checking that its selection is the field's 'Mech (Qt's
Wayland plugin cannot open it on a compositor without a seat). Usage:
atspi_choose.py [--x11] MECH FIRST (FIRST: the 'Mech the file names at the start). Exits 0 when
every step did what it should. What TKX writes to its standard error the caller reads."""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

MAIN = "TKX Custom 'Mech Selector"


def fail(text):
    print(f"FAIL: {text}", file=sys.stderr)
    sys.exit(1)


def wait_for(what, find, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        # The events heard are handed over from the main loop.
        while GLib.MainContext.default().iteration(False):
            pass
        try:
            found = find()
        except Exception:  # the tree changes while it is walked
            found = None
        if found is not None:
            return found
        time.sleep(0.1)
    fail(f"no {what}")


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(root, role, name=None):
    for node in descendants(root):
        if node.getRole() == role and (name is None or node.name == name):
            return node
    return None


def frame_named(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for window in app:
            if window is not None and window.name == name:
                return window
    return None


def press(node, names):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in names:
            return action.doAction(i)
    fail(f"{node.name!r} has no action among {names}")


def keyboard_focus(title):
    """Gives the window titled title the keyboard's focus, as a person clicking on it would."""
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                            check=True, capture_output=True, text=True).stdout.split()[0]
    for _ in range(30):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
        for _ in range(20):
            focused = subprocess.run(["xdotool", "getwindowfocus", "-f"],
                                     capture_output=True, text=True).stdout.strip()
            if focused == window:
                return
            time.sleep(0.05)
    fail(f"{title!r} never got the keyboard's focus")


def selected_rows(view):
    """The rows the list says are chosen: its table's selected rows (Qt's bridge offers no
    Selection interface), each with its item saying it is selected."""
    rows = list(view.queryTable().getSelectedRows())
    items = [node.name for node in descendants(view)
             if node.getRole() == pyatspi.ROLE_LIST_ITEM
             and node.getState().contains(pyatspi.STATE_SELECTED)]
    return rows, items


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def no_place(items):
    """The closed list's items say they are nowhere."""
    placed = [item.name for item in items if extents(item)[2:] != (0, 0)]
    if placed:
        fail(f"items of the closed list report a place: {placed}")


def in_sight(items, view):
    """The open list's items have their places, 8 of them inside the list."""
    lx, ly, lw, lh = extents(view)
    inside = []
    for item in items:
        x, y, w, h = extents(item)
        if w <= 0 or h <= 0:
            fail(f"item {item.name!r} of the open list reports no place")
        if lx <= x and x + w <= lx + lw and ly <= y and y + h <= ly + lh:
            inside.append(item.name)
    if len(inside) != 8:
        fail(f"{len(inside)} items of the open list lie inside it, not 8: {inside}")


def field_text(field):
    text = field.queryText()
    return text.getText(0, text.characterCount)


def choice_is(view, field, names, what):
    """The list's selection is the 'Mech the field names, or none where it names none."""
    text = field_text(field)
    want = ([names.index(text)], [text]) if text in names else ([], [])
    if selected_rows(view) != want:
        fail(f"{what}: the field says {text!r} and the list's selection is {selected_rows(view)}")


def leave_the_list(window, combo, view, field, items, names, expanded):
    """Each way of leaving the open list leaves its selection on the field's 'Mech, and an item's
    action chooses that 'Mech whether the list is open or closed. Each row of the table: what is
    done in the list, how it is left, and the field's text once it is closed (None: as before)."""
    def key(*keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "80", *keys], check=True)

    hovered = []

    def hover():
        """Points at a row of the open list in sight, other than the field's."""
        lx, ly, lw, lh = extents(view)
        for item in items:
            x, y, w, h = extents(item)
            if item.name != field_text(field) and ly <= y and y + h <= ly + lh:
                subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)],
                               check=True)
                hovered[:] = [item.name]
                return
        fail("no row of the open list in sight")

    def outside():
        x, y, w, h = extents(window)
        subprocess.run(["xdotool", "mousemove", str(x + w + 40), str(y + h + 40), "click", "1"],
                       check=True)

    def act(name):
        press(next(item for item in items if item.name == name),
              ("toggle", "Toggle", "press", "Press"))

    first = names.index(field_text(field))
    cases = [
        ("Down, Down, then Escape", lambda: key("Down", "Down"), lambda: key("Escape"), None),
        ("Down, Down, then Enter", lambda: key("Down", "Down"), lambda: key("Return"),
         names[first + 2]),
        ("hovered, then a click outside", hover, outside, None),
        ("hovered, then clicked", hover,
         lambda: subprocess.run(["xdotool", "click", "1"], check=True), hovered),
        ("an item's action while open", lambda: act(names[first + 6]), lambda: key("Escape"),
         names[first + 6]),
        ("no 'Mech, hovered, then a click outside",
         lambda: (field.queryEditableText().setTextContents("Zz"), hover()), outside, "Zz"),
    ]
    for what, inside, leave, then in cases:
        before = field_text(field)
        keyboard_focus(MAIN)
        field.queryComponent().grabFocus()
        expanded.clear()
        key("alt+Down")
        wait_for(f"the list opened ({what})",
                 lambda: True if (combo.name, 1) in expanded else None)
        inside()
        if what.startswith("an item's action"):
            wait_for(f"{names[first + 6]!r} chosen in the open list",
                     lambda: True if field_text(field) == names[first + 6] else None)
            choice_is(view, field, names, f"{what}, still open")
        leave()
        want = before if then is None else then[0] if then is hovered else then
        wait_for(f"the list closed ({what})",
                 lambda: True if (combo.name, 0) in expanded and field_text(field) == want
                 else None)
        choice_is(view, field, names, what)
    # After Escape, the row the popup last highlighted is chosen by its own action.
    field.queryEditableText().setTextContents(names[first])
    keyboard_focus(MAIN)
    field.queryComponent().grabFocus()
    expanded.clear()
    key("alt+Down")
    wait_for("the list opened", lambda: True if (combo.name, 1) in expanded else None)
    key("Down", "Down", "Escape")
    wait_for("the list closed", lambda: True if (combo.name, 0) in expanded else None)
    act(names[first + 2])
    wait_for(f"{names[first + 2]!r} chosen by its action after Escape",
             lambda: True if field_text(field) == names[first + 2] else None)
    choice_is(view, field, names, "an item's action after Escape")


def drain():
    """Hands over the events already on their way: those sent before the last answer."""
    while GLib.MainContext.default().iteration(False):
        pass


def heard_as_it_is(window, combo, field, names, heard, expanded):
    """Chosen with the list closed and opened and closed each way, as a screen reader hears it:
    the closed list tells no selection of its own (its rows are hidden, and Qt would tell the list
    itself unselected) and tells the field's new selection only after its new text, the open
    list's focus is its highlighted row, and the window, active all
    along, is never told activated again. heard: the events listened to, as (type, role, name,
    detail1)."""
    def key(*keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "80", *keys], check=True)

    def arrow():
        x, y, w, h = extents(combo)
        subprocess.run(["xdotool", "mousemove", str(x + w - 6), str(y + h // 2), "click", "1"],
                       check=True)

    def active():
        return True if window.getState().contains(pyatspi.STATE_ACTIVE) else None

    keyboard_focus(MAIN)
    field.queryComponent().grabFocus()
    wait_for("the window active", active)
    drain()
    heard.clear()
    before = field_text(field)
    key("Down")
    wait_for("the next 'Mech chosen with the list closed",
             lambda: True if field_text(field) == names[names.index(before) + 1] else None)
    drain()
    told = [event for event in heard if event[0].startswith("object:state-changed:selected")]
    if told:
        fail(f"choosing with the list closed told these selections: {told}")
    # Told before the new text, the caret and the selection are read as they are after it: a
    # screen reader hears the new name selected (or part of it unselected), then the name.
    field_told = [event[0] for event in heard if event[1] == pyatspi.ROLE_TEXT]
    if "object:text-changed:insert" not in field_told:
        fail(f"choosing with the list closed told the field's {field_told}, no new text")
    early = [told for told in field_told[:field_told.index("object:text-changed:insert")]
             if not told.startswith("object:text-changed")]
    if early:
        fail(f"choosing with the list closed told the field's {early} before its new text")
    key("Up")
    wait_for("the 'Mech chosen again", lambda: True if field_text(field) == before else None)

    for opening, closing in (("F4", "Escape"), ("alt+Down", "Return"), ("click", "click")):
        what = f"opened with {opening}, closed with {closing}"
        heard.clear()
        expanded.clear()
        highlighted = field_text(field)
        arrow() if opening == "click" else key(opening)
        wait_for(f"the list open ({what})", lambda: True if (combo.name, 1) in expanded else None)
        arrow() if closing == "click" else key(closing)
        wait_for(f"the list closed ({what})",
                 lambda: True if (combo.name, 0) in expanded else None)
        wait_for(f"the field focused again ({what})", lambda: True if any(
            event[:2] == ("focus:", pyatspi.ROLE_COMBO_BOX)
            for event in heard) else None)
        drain()
        focused = [event[1:3] for event in heard if event[0] == "focus:"]
        opened = focused[:-1]
        if not opened or opened[-1] != (pyatspi.ROLE_LIST_ITEM, highlighted):
            fail(f"{what}: the open list's focus went to {opened}, not the row {highlighted!r}")
        activated = [event for event in heard if event[0] == "window:activate"]
        if activated:
            fail(f"{what}: the window was told activated again: {activated}")


def main():
    x11 = sys.argv[1] == "--x11"
    mech, first = sys.argv[1 + x11], sys.argv[2 + x11]
    expanded = []
    pyatspi.Registry.registerEventListener(
        lambda event: expanded.append((event.source.name, event.detail1)),
        "object:state-changed:expanded")
    window = wait_for("TKX window", lambda: frame_named(MAIN))
    if window.getRole() != pyatspi.ROLE_FRAME:
        fail(f"the window's role is {window.getRoleName()}, not frame")
    if not window.description:
        fail("the window has no description")

    combo = wait_for("combo box", lambda: find(window, pyatspi.ROLE_COMBO_BOX, "Custom 'Mech"))
    button = find(window, pyatspi.ROLE_PUSH_BUTTON, "Select Mech'")
    if button is None:
        fail("no button named Select Mech'")
    for control in (combo, button):
        if not control.description:
            fail(f"{control.name!r} has no description")

    items = [node for node in descendants(combo) if node.getRole() == pyatspi.ROLE_LIST_ITEM]
    if len(items) != 24:
        fail(f"{len(items)} list items, expected 24")
    showing = [item.name for item in items if item.getState().contains(pyatspi.STATE_SHOWING)]
    if showing:
        fail(f"items of the closed list say they are showing: {showing}")
    no_place(items)
    names = [item.name for item in items]
    view = find(combo, pyatspi.ROLE_LIST)
    if view is None:
        fail("the combo box has no list")
    if selected_rows(view) != ([names.index(first)], [first]):
        fail(f"the closed list's selection is {selected_rows(view)}, expected {first!r}")

    field = find(combo, pyatspi.ROLE_TEXT)
    if field is None:
        fail("the combo box has no text field")

    if x11:
        # A letter typed and completed is told as one change, then the selection once: a screen
        # reader that passes over a change where a later one of its kind waits would hear the
        # name twice, or a part unselected, by how soon it looks. Left, the list's spelling is
        # heard once, as it replaces the typed text.
        told = []
        pyatspi.Registry.registerEventListener(
            lambda event: told.append((event.type.split(":")[-1], event.any_data))
            if event.source.getRole() == pyatspi.ROLE_TEXT else None,
            "object:text-changed", "object:text-caret-moved", "object:text-selection-changed")
        keyboard_focus(MAIN)
        subprocess.run(["xdotool", "type", "--delay", "60", "t"], check=True)
        wait_for("the completion's selection told",
                 lambda: True if told[-1:] and told[-1][0] == "text-selection-changed" else None)
        drain()
        typed = [(kind, data if kind in ("insert", "delete") else None) for kind, data in told]
        if typed != [("delete", "Firemoth"), ("insert", "timber Wolf"),
                     ("text-selection-changed", None)]:
            fail(f"typing t over the selected Firemoth told the field's {typed}")
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Tab"], check=True)
        wait_for("'Timber Wolf' told",
                 lambda: True if ("insert", "Timber Wolf") in told else None)
        inserted = [data for kind, data in told if kind == "insert"]
        if inserted != ["timber Wolf", "Timber Wolf"]:
            fail(f"typing t and leaving the field told these insertions: {inserted}")

    # Opened and closed as a screen reader does: each change is heard, and the state follows.
    for now in (1, 0) if x11 else ():
        press(combo, ("ShowMenu", "showMenu"))
        wait_for(f"expanded event {now}", lambda: True if (combo.name, now) in expanded else None)
        if combo.getState().contains(pyatspi.STATE_EXPANDED) != bool(now):
            fail(f"the combo box's expanded state is not {bool(now)} after its event")
        if now:
            in_sight(items, view)
        else:
            no_place(items)

    if x11:
        heard = []

        def hear(event):
            # As a screen reader does, each object heard of is asked where it stands.
            event.source.getIndexInParent()
            heard.append((event.type, event.source.getRole(), event.source.name, event.detail1))

        for kind in ("window:activate", "focus:", "object:state-changed:selected",
                     "object:state-changed:showing", "object:text-changed",
                     "object:text-caret-moved", "object:text-selection-changed"):
            pyatspi.Registry.registerEventListener(hear, kind)
        heard_as_it_is(window, combo, field, names, heard, expanded)
        leave_the_list(window, combo, view, field, items, names, expanded)

    # A name given as text, as a screen reader's typing does, is the list's selection too.
    field.queryEditableText().setTextContents("Nova")
    wait_for("'Nova' as the list's selection",
             lambda: True if selected_rows(view) == ([names.index("Nova")], ["Nova"]) else None)

    item = next((item for item in items if item.name == mech), None)
    if item is None:
        fail(f"no list item {mech!r}")
    press(item, ("toggle", "Toggle", "press", "Press"))

    def chosen():
        text = field.queryText()
        return True if text.getText(0, text.characterCount) == mech else None

    wait_for(f"{mech!r} in the field", chosen)
    if combo.name != "Custom 'Mech":
        fail(f"the combo box's name became {combo.name!r}")
    if selected_rows(view) != ([names.index(mech)], [mech]):
        fail(f"the list's selection is {selected_rows(view)}, expected {mech!r}")

    press(button, ("press", "Press"))
    box = wait_for("confirmation", lambda: frame_named("File Patched!"))
    ok = find(box, pyatspi.ROLE_PUSH_BUTTON, "OK")
    if ok is None:
        fail("the confirmation has no OK button")
    press(ok, ("press", "Press"))
    print(f"PASS: chose {mech} through AT-SPI")


main()
