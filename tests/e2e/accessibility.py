#!/usr/bin/python3
"""Reads the running program's window through AT-SPI, as a screen reader would.

usage: accessibility.py PID CITIZEN_NUMBER

Waits until the window's value named by its caption, "เลขประจำตัวประชาชน Identification Number", holds the card's
citizen number as its text, then checks that the mode button is named and has its key. Exits 1 with what it found
otherwise.
"""
import sys
import time

import pyatspi

CAPTION = "เลขประจำตัวประชาชน Identification Number"
# In Automatic mode the read button is hidden; the mode button is always there.
MODE_BUTTON = "โหมดการทำงาน Read mode"


def program(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(node, name, depth=0):
    """The first accessible in the tree under node with this name."""
    if node is None or depth > 40:
        return None
    if node.name == name:
        return node
    for child in node:
        found = find(child, name, depth + 1)
        if found is not None:
            return found
    return None


def names(node, depth=0, out=None):
    out = [] if out is None else out
    if node is None or depth > 40:
        return out
    if node.name:
        out.append(f"{node.getRoleName()}: {node.name}")
    for child in node:
        names(child, depth + 1, out)
    return out


def main():
    pid = int(sys.argv[1])
    cid = sys.argv[2]
    deadline = time.monotonic() + 60
    app = value = None
    text = None
    while time.monotonic() < deadline:
        app = app or program(pid)
        if app is not None:
            value = find(app, CAPTION)
            if value is not None:
                text = value.queryText().getText(0, -1)
                if text == cid:
                    break
        time.sleep(0.5)
    if app is None:
        print(f"FAIL: no program with process {pid} on the accessibility bus")
        return 1
    if value is None or text != cid:
        print(f"FAIL: the value named {CAPTION!r} reads {text!r}, not {cid!r}; the names the window gives:")
        print("\n".join(names(app)))
        return 1
    print(f"the value named {CAPTION!r} reads {text!r} ({value.getRoleName()})")

    button = find(app, MODE_BUTTON)
    if button is None:
        print(f"FAIL: no control named {MODE_BUTTON!r}")
        return 1
    action = button.queryAction()
    keys = [action.getKeyBinding(i) for i in range(action.nActions)]
    if not any("M" in key.upper() and ("CTRL" in key.upper() or "CONTROL" in key.upper()) for key in keys):
        print(f"FAIL: {MODE_BUTTON!r} has no Ctrl+M among its keys: {keys}")
        return 1
    print(f"{MODE_BUTTON!r} ({button.getRoleName()}) is pressed with {keys}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
