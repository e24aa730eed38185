"""Clipboard owners written for the tests: other programs that copy text, each with its own way
of handing it over (slowly, never, in pieces that stop, without end, in a broken form).

Each runs as a program of its own on the test's X display:

    python3 owners.py KIND [--text TEXT] [--log FILE] ...

It takes the CLIPBOARD selection, prints "ready" once it holds it, and serves requests as its
KIND says. With --log it writes one line per event: "served TARGET BYTES", "cleared", "copied
TEXT". It ends when it loses the clipboard, unless its kind says otherwise, or when killed.

The kind copy-at-clear copies anew, from a new window each time, as the reader that has just
read its copy begins to empty the clipboard: after a random pause of up to --spread seconds from
handing the text over, which spreads the copies over the reader's check and claim. It follows
every change of owner through XFixes and logs "emptied N" when the reader took copy N after
reading it, "lost N" when the reader took it unread.
"""

import argparse
import os
import random
import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.ext import xfixes
from Xlib.protocol import event


TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "core", "stocks.tsv")


def stock_table():
    """The built-in table's rows, in its order: (code, name)."""
    with open(TABLE, encoding="utf-8") as rows:
        return [tuple(row.rstrip("\n").split("\t")) for row in rows if row.strip()]


def soak_text(number, names):
    """The soak's copy number `number`: a few stock names among other text, the same every run."""
    pick = random.Random(number)
    words = [pick.choice(names) for _ in range(pick.randrange(0, 4))]
    words += [pick.choice(["今日", "公告", "涨停", "abc", "，", " ", "\n", "😀"]) for _ in range(pick.randrange(1, 6))]
    pick.shuffle(words)
    return f"{number}:" + "".join(words)


class Owner:
    def __init__(self, args):
        self.args = args
        self.d = display.Display()
        self.d.set_error_handler(lambda *_: None)  # requestors that went away meanwhile
        self.window = self.d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                                         event_mask=X.PropertyChangeMask)
        atom = self.d.intern_atom
        self.CLIPBOARD = atom("CLIPBOARD")
        self.TARGETS = atom("TARGETS")
        self.UTF8 = atom("UTF8_STRING")
        self.INCR = atom("INCR")
        self.TIMESTAMP = atom("TIMESTAMP")
        self.HINT = atom("x-kde-passwordManagerHint")
        self.log_file = open(args.log, "a", buffering=1) if args.log else None
        self.timers = []  # (due, action)
        self.incr = {}  # (requestor id, property) -> [requestor, remaining bytes or None for endless]
        self.text = args.text.encode("utf-8")
        self.running = True
        self.claims_left = args.take_back
        self.copies = 0
        if args.kind == "soak":
            self.names = [name for _, name in stock_table()]
            self.later(0, self.copy_next)
        if args.kind == "copy-at-clear":
            self.race = CopyAtClear(self)

    # --- plumbing

    def log(self, line):
        if self.log_file:
            self.log_file.write(f"{time.monotonic():.3f} {line}\n")

    def later(self, seconds, action):
        self.timers.append((time.monotonic() + seconds, action))

    def claim(self):
        self.window.set_selection_owner(self.CLIPBOARD, X.CurrentTime)
        self.d.sync()

    def notify(self, request, prop):
        request.requestor.send_event(event.SelectionNotify(
            time=request.time, requestor=request.requestor, selection=request.selection,
            target=request.target, property=prop))
        self.d.flush()

    def put(self, request, prop_type, fmt, data):
        prop = request.property or request.target
        request.requestor.change_property(prop, prop_type, fmt, data)
        return prop

    def run(self):
        if self.args.kind == "copy-at-clear":
            self.race.start()
        else:
            self.claim()
            if self.d.get_selection_owner(self.CLIPBOARD) != self.window:
                sys.exit("could not take the clipboard")
        print("ready", flush=True)
        while self.running:
            while self.d.pending_events():
                self.handle(self.d.next_event())
            now = time.monotonic()
            due = [t for t in self.timers if t[0] <= now]
            self.timers = [t for t in self.timers if t[0] > now]
            for _, action in due:
                action()
            if not self.running:
                break
            wait = min([t[0] for t in self.timers], default=now + 0.5) - time.monotonic()
            select.select([self.d.fileno()], [], [], max(0.0, wait))
        self.d.flush()

    def handle(self, e):
        if self.args.kind == "copy-at-clear" and self.race.handle(e):
            return
        if e.type == X.SelectionRequest:
            self.request(e)
        elif e.type == X.SelectionClear:
            self.log("cleared")
            self.lost()
        elif e.type == X.PropertyNotify and e.state == X.PropertyDelete:
            key = (e.window.id, e.atom)
            if key in self.incr:
                self.next_piece(key)

    # --- serving

    def request(self, e):
        kind = self.args.kind
        if kind == "malformed-targets" and e.target != self.TARGETS:
            return self.serve_unlisted(e)
        if e.target == self.TARGETS:
            delay = self.args.targets_after
            if kind == "malformed-targets":
                # The list of formats in a form no list has.
                form = {"text": (Xatom.STRING, 8, b"UTF8_STRING?"),
                        "odd-length": (Xatom.ATOM, 8, b"\x01\x02\x03\x04\x05"),
                        "16-bit": (Xatom.ATOM, 16, [1, 2, 3]),
                        "refused": None}[self.args.form]
                answer = lambda: self.notify(e, self.put(e, *form) if form else X.NONE)
            else:
                targets = [self.TARGETS, self.UTF8] + ([self.HINT] if kind == "secret" else [])
                answer = lambda: self.notify(e, self.put(e, Xatom.ATOM, 32, targets))
            self.log("served TARGETS 8")
            self.later(delay, answer) if delay else answer()
        elif e.target == self.UTF8:
            if kind == "silent":
                self.log("asked UTF8_STRING")
                return  # never answers
            if kind in ("incr", "stalled-incr", "endless-incr"):
                return self.start_incr(e)
            def answer(text=self.text):
                prop = self.put(e, self.UTF8, 8, text)
                self.log(f"served UTF8_STRING {len(text)}")
                if kind == "copy-while-read":
                    # Another copy lands before the reader has even heard of the first.
                    self.text = self.args.then.encode("utf-8")
                    self.args.kind = "plain"
                    self.claim()
                    self.log(f"copied {self.args.then}")
                self.notify(e, prop)
            if kind == "soak":
                self.log(f"served {self.copies}")
            delay = self.args.text_after
            self.later(delay, answer) if delay else answer()
        elif e.target == self.HINT and kind == "secret":
            self.log("served x-kde-passwordManagerHint")
            self.notify(e, self.put(e, Xatom.STRING, 8, b"secret"))
        elif e.target == self.TIMESTAMP:
            self.notify(e, self.put(e, Xatom.INTEGER, 32, [0]))
        else:
            self.notify(e, X.NONE)

    def serve_unlisted(self, e):
        """malformed-targets: the text in the one form --serves names, asked for or not."""
        name = self.d.get_atom_name(e.target)
        self.log(f"asked {name}")
        if name != self.args.serves:
            return self.notify(e, X.NONE)
        data = self.text if name == "UTF8_STRING" else self.args.text.encode("latin-1")
        prop = self.put(e, e.target, 8, data)
        self.log(f"served {name} {len(data)}")
        self.notify(e, prop)

    def start_incr(self, e):
        prop = e.property or e.target
        e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
        size = len(self.text) if self.args.kind != "endless-incr" else self.args.announce  # a lower bound
        # (xclip announces no size at all)
        e.requestor.change_property(prop, self.INCR, 32, [] if self.args.no_size else [size])
        self.incr[(e.requestor.id, prop)] = [e.requestor, 0 if self.args.kind != "endless-incr" else None, 0]
        self.log("served INCR")
        self.notify(e, prop)

    def next_piece(self, key):
        requestor, sent, pieces = self.incr[key]
        chunk = self.args.chunk
        if self.args.kind == "stalled-incr" and pieces == 1:
            self.log("stalled")
            del self.incr[key]
            return  # keeps the clipboard, never sends the rest
        if sent is None:
            piece = b"x" * chunk
        else:
            piece = self.text[sent:sent + chunk]
            sent += len(piece)
        requestor.change_property(key[1], self.UTF8, 8, piece)
        self.d.flush()
        if piece:
            self.incr[key] = [requestor, sent, pieces + 1]
        else:
            del self.incr[key]
            self.log(f"served UTF8_STRING {len(self.text)}")

    def copy_next(self):
        """The soak: a new copy every --every seconds, for --copies copies."""
        self.copies += 1
        if self.copies > self.args.copies:
            self.running = False
            return
        self.text = soak_text(self.copies, self.names).encode("utf-8")
        self.claim()
        self.log(f"copied {self.copies}")
        self.next_copy_at = getattr(self, "next_copy_at", time.monotonic()) + self.args.every
        self.timers.append((self.next_copy_at, self.copy_next))

    def lost(self):
        if self.claims_left > 0:
            self.claims_left -= 1
            self.claim()  # takes the clipboard straight back
            self.log("took back")
            return
        if not self.args.stay and self.args.kind != "soak":
            self.running = False


class CopyAtClear:
    """The copy-at-clear kind's own part: copies from new windows, and the changes of owner."""

    def __init__(self, owner):
        self.o = owner
        self.d = owner.d
        self.windows = {}  # our windows: id -> [copy number, text, served]
        self.owner = None  # the clipboard's owner, as the latest XFixes notice says
        self.copies = 0
        self.next_window = self.new_window()

    def start(self):
        self.d.xfixes_query_version()
        self.d.xfixes_select_selection_input(self.o.window, self.o.CLIPBOARD,
                                             xfixes.XFixesSetSelectionOwnerNotifyMask)
        self.copy()

    def new_window(self):
        return self.d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)

    def copy(self):
        """The next copy, from a window made beforehand so that nothing but the claim is left."""
        self.copies += 1
        window, self.next_window = self.next_window, None
        window.set_selection_owner(self.o.CLIPBOARD, X.CurrentTime)
        self.d.flush()
        text = f"{self.copies}:" + self.o.args.text
        self.windows[window.id] = [self.copies, text.encode("utf-8"), False]
        self.o.log(f"copied {self.copies}")
        self.next_window = self.new_window()

    def handle(self, e):
        if (e.type, getattr(e, "sub_code", None)) == self.d.extension_event.SetSelectionOwnerNotify:
            before, self.owner = self.owner, getattr(e.owner, "id", e.owner)
            if before in self.windows and self.owner not in self.windows and self.owner:
                number, _, served = self.windows[before]
                self.o.log(f"{'emptied' if served else 'lost'} {number}")
                self.o.later(0.2, self.copy_if_none_left)
            return True
        if e.type == X.SelectionRequest and e.owner.id in self.windows:
            entry = self.windows[e.owner.id]
            if e.target == self.o.UTF8:
                entry[2] = True
                self.o.notify(e, self.o.put(e, self.o.UTF8, 8, entry[1]))
                self.o.log(f"served {entry[0]}")
                if self.copies < self.o.args.copies:
                    # The reader has its text now and goes on to empty the clipboard within a
                    # millisecond or so: the next copy lands somewhere in that moment.
                    until = time.monotonic() + random.uniform(0, self.o.args.spread)
                    while time.monotonic() < until:
                        pass
                    self.copy()
            elif e.target == self.o.TARGETS:
                self.o.notify(e, self.o.put(e, Xatom.ATOM, 32, [self.o.TARGETS, self.o.UTF8]))
            else:
                self.o.notify(e, X.NONE)
            return True
        return e.type == X.SelectionClear  # the notices say who took it

    def copy_if_none_left(self):
        """The reader emptied the clipboard and no copy came after: another, or the end."""
        if self.owner not in self.windows:
            if self.copies >= self.o.args.copies:
                self.o.running = False
            else:
                self.copy()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["plain", "silent", "incr", "stalled-incr", "endless-incr",
                                         "malformed-targets", "copy-while-read", "take-back", "soak", "secret",
                                         "copy-at-clear"])
    parser.add_argument("--text", default="平安银行")
    parser.add_argument("--then", default="国农科技", help="copy-while-read: the second copy")
    parser.add_argument("--text-bytes", type=int, default=0, help="pads the text to this size")
    parser.add_argument("--text-at", type=int, default=0, help="where the text starts in the padding")
    parser.add_argument("--targets-after", type=float, default=0.0)
    parser.add_argument("--text-after", type=float, default=0.0)
    parser.add_argument("--chunk", type=int, default=200_000)
    parser.add_argument("--announce", type=int, default=1 << 20, help="endless-incr: the size it announces")
    parser.add_argument("--no-size", action="store_true", help="incr: announce no size")
    parser.add_argument("--take-back", type=int, default=0, help="take-back: how many times")
    parser.add_argument("--stay", action="store_true", help="keep running after losing the clipboard")
    parser.add_argument("--every", type=float, default=0.1, help="soak: seconds between copies")
    parser.add_argument("--copies", type=int, default=600, help="soak: how many copies")
    parser.add_argument("--form", default="text", help="malformed-targets: which broken form")
    parser.add_argument("--serves", default="UTF8_STRING",
                        help="malformed-targets: the one text form it serves (UTF8_STRING, STRING, none)")
    parser.add_argument("--spread", type=float, default=0.001,
                        help="copy-at-clear: the most seconds it waits before copying")
    parser.add_argument("--log")
    args = parser.parse_args()
    if args.text_bytes:
        text = args.text.encode("utf-8")
        before = b"a" * args.text_at
        args.text = (before + text + b"a" * (args.text_bytes - len(before) - len(text))).decode("utf-8")
    Owner(args).run()


if __name__ == "__main__":
    main()
