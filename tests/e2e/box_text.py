# box_text.py CAPTION: prints the texts of the program's message box of that caption (the
# error report's is the application title), as a screen reader reads them from the desktop's
# accessibility bus; one line each, nothing when no such box is open. Run with Debian's
# /usr/bin/python3 (python3-pyatspi).
import sys

import pyatspi

CAPTION = sys.argv[1]


def texts(node, out, depth=0):
    if node is None or depth > 20:
        return
    try:
        role = node.getRoleName()
        name = node.name
    except Exception:
        return
    if role == "label" and name:
        out.append(name)
    for i in range(node.childCount):
        texts(node.getChildAtIndex(i), out, depth + 1)


desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    if app is None or app.name != "kestrune":
        continue
    for window in app:
        if window is not None and window.name == CAPTION and window.getRoleName() != "frame":
            found = []
            texts(window, found)
            for line in found:
                print(line.replace("\n", " "))
