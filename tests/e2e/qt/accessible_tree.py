"""Prints what a screen reader reads of a program's windows over AT-SPI, as JSON: for each
accessible object its role, name, description, whether it is showing, and its children (at
most --items children of a list). Run with the desktop's environment (its session bus).

    python3 accessible_tree.py PROGRAM-NAME [--items N]
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402  (gir1.2-atspi-2.0, python3-gi)


def describe(accessible, items):
    role = accessible.get_role_name()
    node = {"role": role, "name": accessible.get_name(), "description": accessible.get_description(),
            "showing": accessible.get_state_set().contains(Atspi.StateType.SHOWING), "children": []}
    count = accessible.get_child_count()
    if role in ("list", "list box"):
        node["child_count"] = count
        count = min(count, items)
    for index in range(count):
        child = accessible.get_child_at_index(index)
        if child is not None:
            node["children"].append(describe(child, items))
    return node


def main():
    program = sys.argv[1]
    items = int(sys.argv[sys.argv.index("--items") + 1]) if "--items" in sys.argv else 3
    desktop = Atspi.get_desktop(0)
    applications = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    found = [describe(a, items) for a in applications if a is not None and a.get_name() == program]
    json.dump(found, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
