"""What the program can see, on Xwayland under GNOME's Wayland (gnome-shell --nested --wayland),
of Mutter keeping a Wayland program's copy once that program quits: the X11 CLIPBOARD's owner
before and after, its changes of owner, and how soon the program (monitoring) empties the kept
text. Mutter shows every Wayland copy on Xwayland through one window of its own, so the kept
copy looks like a new copy from another Wayland program; a Wayland password manager's secret,
kept this way without its marker, is read as a new copy. Prints the figures.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 measure_gnome_wayland_keeper.py
"""

import os
import sys
import time

from gnome_desktop import GnomeWayland
from kde_desktop import ClipboardOwners

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
from test_wayland import IDLE_TITLE, MONITORING_TITLE, Clipstock  # noqa: E402
from wayland_desktop import wait_until  # noqa: E402

OWNER = "from Xlib import display; d = display.Display(); print(d.get_selection_owner(d.intern_atom('CLIPBOARD')).id)"


def main():
    with GnomeWayland() as desktop:
        owner = lambda: desktop.run(sys.executable, "-c", OWNER, check=False).strip()
        app = Clipstock(desktop)
        desktop.bring_to_front(app.window)
        copier = desktop.copy_text("平安银行 口令")  # paused: the copy stays
        wait_until(lambda: desktop.x_clipboard_text() == "平安银行 口令", 3, what="the Wayland copy on Xwayland")
        before = owner()
        owners = ClipboardOwners(desktop.display)
        copier.kill()
        copier.wait(5)
        time.sleep(0.5)
        changes = owners.stop()
        print(f"X11 CLIPBOARD owner while the Wayland program runs: {before}; after it quit: {owner()}; "
              f"{changes} change(s) of owner; the text kept: {desktop.x_clipboard_text() == '平安银行 口令'}")
        app.press_start_or_pause(MONITORING_TITLE)
        started = time.monotonic()
        wait_until(lambda: desktop.x_clipboard_text() is None, 5, what="the kept text to be emptied")
        print(f"the program emptied the kept text {time.monotonic() - started:.2f} s after monitoring started")
        app.press_start_or_pause(IDLE_TITLE)


if __name__ == "__main__":
    main()
