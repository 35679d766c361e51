#!/usr/bin/python3
# The program's accessible objects as a screen reader finds them on the AT-SPI bus (pyatspi):
#   accessible.py tree            one line per object: ROLE<TAB>NAME<TAB>VALUE<TAB>showing|hidden
#   accessible.py set NAME VALUE  sets the value of the slider NAME
#   accessible.py focused         ROLE<TAB>NAME of the object with the keyboard focus
#   accessible.py dialog          the controls of the shown dialog, ROLE<TAB>NAME; status 1 when
#                                 one that a user works (button, box, text) has no name
#   accessible.py press NAME      the action of the shown push button NAME (in a dialog first)
import sys
import pyatspi

WORKED = ("push button", "check box", "text", "slider", "combo box", "radio button", "toggle button")


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "kestrune":
            return app
    return None


def walk(node, out, depth=0):
    if node is None or depth > 30:
        return
    out.append(node)
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), out, depth + 1)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def value_of(node):
    try:
        v = node.queryValue()
    except NotImplementedError:
        return ""
    return "%g/%g..%g" % (v.currentValue, v.minimumValue, v.maximumValue)


def dialogs(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount)
            if app.getChildAtIndex(i).getRoleName() == "dialog" and showing(app.getChildAtIndex(i))]


app = application()
if app is None:
    print("no application kestrune on the bus", file=sys.stderr)
    sys.exit(3)
mode = sys.argv[1] if len(sys.argv) > 1 else "tree"
nodes = []
walk(app, nodes)
if mode == "tree":
    for node in nodes:
        print("%s\t%s\t%s\t%s" % (node.getRoleName(), node.name, value_of(node),
                                  "showing" if showing(node) else "hidden"))
elif mode == "set":
    for node in nodes:
        if node.getRoleName() == "slider" and node.name == sys.argv[2]:
            node.queryValue().currentValue = float(sys.argv[3])
            sys.exit(0)
    sys.exit(4)
elif mode == "focused":
    for node in nodes:
        if node.getState().contains(pyatspi.STATE_FOCUSED) and node.getRoleName() in WORKED:
            print("%s\t%s" % (node.getRoleName(), node.name))
elif mode == "dialog":
    shown = dialogs(app)
    if not shown:
        print("no dialog is shown", file=sys.stderr)
        sys.exit(1)
    unnamed = 0
    for dialog in shown:
        print("%s\t%s" % (dialog.getRoleName(), dialog.name))
        inner = []
        walk(dialog, inner)
        for node in inner[1:]:
            if not showing(node):
                continue
            print("%s\t%s" % (node.getRoleName(), node.name))
            if node.getRoleName() in WORKED and not node.name:
                unnamed += 1
    sys.exit(1 if unnamed else 0)
elif mode == "press":
    candidates = []
    for dialog in dialogs(app):
        walk(dialog, candidates)
    candidates += nodes
    for node in candidates:
        if node.getRoleName() == "push button" and node.name == sys.argv[2] and showing(node):
            action = node.queryAction()
            names = [action.getName(i).lower() for i in range(action.nActions)]
            action.doAction(names.index("press") if "press" in names else 0)
            sys.exit(0)
    sys.exit(4)
