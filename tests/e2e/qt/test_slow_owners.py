"""End-to-end tests of the real clipstock program against clipboard owners that are slow,
silent or hostile (owners.py): the window keeps answering, no copy is emptied unread, and a
read that fails is reported once.

How long the window takes to answer is measured as a window manager sees it: _NET_WM_PING,
every 50 ms. Each test prints its worst wait ("stall") on standard error.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_slow_owners
"""

import os
import re
import sys
import time
import unittest

from desktop import Pinger, owner_log, start_owner, stop, wait_until
from owners import soak_text, stock_table
from test_clipstock import (CLEARED_WITHIN, IDLE_TITLE, LINE_GUONONG, LINE_PINGAN,
                            MONITORING_TITLE, ClipstockTestCase)

RESPONSIVE = 0.3  # seconds: the longest the window may take to answer a ping
READ_TIME_LIMIT = 2.0  # seconds: a read not complete by then has failed


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"VmRSS:\s+(\d+) kB", status.read()).group(1)) / 1024


class SlowOwnerTestCase(ClipstockTestCase):
    def setUp(self):
        super().setUp()
        self.app = self.start()
        self.app.press_start_or_pause(MONITORING_TITLE)
        self.pinger = Pinger(self.desktop, self.app.window)
        self.stall_told = False
        self.addCleanup(self.stall)  # told even when the test fails

    def stall(self):
        worst = self.pinger.stop()
        if not self.stall_told:
            self.stall_told = True
            print(f"\n{self.id()}: stall {worst * 1000:.0f} ms over {self.pinger.answered} pings",
                  file=sys.stderr)
        return worst

    def owner(self, kind, *args):
        return start_owner(self.desktop, kind, *args, log="owner.log")

    def log(self):
        return [e for _, e in owner_log(self.desktop, "owner.log")]

    def assert_one_report_and_the_copy_kept(self, owner):
        started = time.monotonic()
        wait_until(self.app.reports, READ_TIME_LIMIT + 2, what="the error report")
        self.assertGreaterEqual(time.monotonic() - started, 1.0, "reported before the time limit")
        time.sleep(1.5)  # three polls behind the open report
        self.assertEqual(len(self.app.reports()), 1, "ticks behind an open report must not open another")
        self.assertLess(self.stall(), RESPONSIVE, "the window stopped answering")
        self.assertIsNone(owner.poll(), "the owner lost the clipboard")
        self.assertNotIn("cleared", self.log())


class SlowOwnerTest(SlowOwnerTestCase):
    def test_a_slow_owner_is_read_and_the_window_keeps_answering(self):
        owner = self.owner("plain", "--targets-after", "0.2", "--text-after", "1.5")
        wait_until(lambda: owner.poll() is not None, 4, what="the copy to be taken")
        self.assertLess(self.stall(), RESPONSIVE, "the window stopped answering")
        self.app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(self.app.memo_lines(), [LINE_PINGAN])
        self.assertEqual(self.app.reports(), [])

    def test_an_owner_that_never_hands_over_its_text_is_reported_once_and_keeps_it(self):
        owner = self.owner("silent")
        self.assert_one_report_and_the_copy_kept(owner)

    def test_an_incremental_transfer_that_stops_is_reported_once_and_the_copy_kept(self):
        owner = self.owner("stalled-incr", "--text-bytes", "1000000")
        self.assert_one_report_and_the_copy_kept(owner)
        self.assertIn("stalled", self.log())

    def test_a_copy_never_handed_over_is_reported_once_and_a_new_one_afresh(self):
        first = self.owner("silent")
        wait_until(self.app.reports, READ_TIME_LIMIT + 2, what="the error report")
        self.app.dismiss_report()
        asked = self.log().count("asked UTF8_STRING")
        time.sleep(2 * (READ_TIME_LIMIT + 0.5) + 0.5)  # two more reads of the same copy fail
        self.assertGreaterEqual(self.log().count("asked UTF8_STRING"), asked + 2, "the copy was not tried again")
        self.assertEqual(self.app.reports(), [], "the same copy was reported twice")
        self.assertIsNone(first.poll(), "the owner lost the clipboard")
        self.assertNotIn("cleared", self.log())
        # Another program copies, and never hands its copy over either: that is a new failure.
        second = self.owner("stalled-incr", "--text-bytes", "1000000")
        # (The read of the first copy in flight ends first, silently.)
        wait_until(self.app.reports, 2 * READ_TIME_LIMIT + 2, what="the report of the new copy")
        self.assertEqual(len(self.app.reports()), 1)
        self.assertIsNone(second.poll(), "the owner lost the clipboard")
        self.assertLess(self.stall(), RESPONSIVE, "the window stopped answering")

    def test_an_owner_that_gives_no_list_of_formats_is_asked_for_its_text(self):
        names = [name for _, name in stock_table()]
        lines = {name: f"股票：{name}       代码： {code}" for code, name in stock_table()}
        listed = []
        # (the broken list, the one text form it serves, the text, what the area gains)
        cases = [("refused", "UTF8_STRING", names[0], True), ("text", "UTF8_STRING", names[1], True),
                 ("odd-length", "UTF8_STRING", names[2], True), ("16-bit", "UTF8_STRING", names[3], True),
                 ("refused", "STRING", "Caf\u00e9 au lait", False), ("refused", "none", names[4], False)]
        for form, serves, text, listed_after in cases:
            with self.subTest(form=form, serves=serves):
                log = f"owner-{form}-{serves}.log"
                owner = start_owner(self.desktop, "malformed-targets", "--form", form, "--serves", serves,
                                    "--text", text, log=log)
                wait_until(lambda: owner.poll() is not None, CLEARED_WITHIN + 2, what="the clipboard to be emptied")
                self.assertIsNone(self.desktop.clipboard())
                events = [e for _, e in owner_log(self.desktop, log) if not e.startswith("served TARGETS")]
                asked = [e.split()[1] for e in events if e.startswith("asked ")]
                want = ["x-kde-passwordManagerHint", "UTF8_STRING"] + (["STRING"] if serves != "UTF8_STRING" else [])
                self.assertEqual(asked, want)
                if serves != "none":
                    self.assertIn(f"served {serves} {len(text.encode('utf-8' if serves == 'UTF8_STRING' else 'latin-1'))}",
                                  events)
                if listed_after:
                    listed.append(lines[text])
        self.assertEqual(self.app.reports(), [])
        self.app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(self.app.memo_lines(), listed)
        self.stall()

    def test_copies_made_the_moment_the_clear_begins_are_never_emptied_unread(self):
        copies = int(os.environ.get("CLIPSTOCK_CLEAR_RACE_COPIES", "60"))
        owner = self.owner("copy-at-clear", "--copies", str(copies))
        wait_until(lambda: owner.poll() is not None, copies * 1.0 + 5, interval=0.2,
                   what="the copies to be taken")
        log = self.log()
        lost = [e for e in log if e.startswith("lost")]
        emptied = [e for e in log if e.startswith("emptied")]
        print(f"\n{self.id()}: {sum(e.startswith('copied') for e in log)} copies, {len(emptied)} emptied "
              f"after their read, {len(lost)} emptied unread", file=sys.stderr)
        self.assertEqual(lost, [], "a copy made as the clear began was emptied unread")
        self.assertGreaterEqual(len(emptied), copies // 4, "too few clears met a copy to tell")
        self.assertEqual(self.app.reports(), [])
        self.app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(self.app.memo_lines(), [LINE_PINGAN])
        self.stall()

    def test_a_50_mb_text_in_pieces_is_read_whole(self):
        # The name straddles the end of the first piece: 安 (农) is cut between two pieces. With
        # its size announced the text goes into room of its own; without (as xclip does), its
        # pieces are put together at the end.
        for announced, name in ((True, "平安银行"), (False, "国农科技")):
            with self.subTest(announced=announced):
                owner = self.owner("incr", "--text", name, "--text-bytes", str(50 * 1000 * 1000),
                                   "--text-at", str(250000 - 5), "--chunk", "250000",
                                   *([] if announced else ["--no-size"]))
                try:
                    wait_until(lambda: owner.poll() is not None, 8, what="the copy to be taken")
                finally:
                    print(owner_log(self.desktop, "owner.log")[-3:], self.app.reports(), file=sys.stderr)
                self.assertIn(f"served UTF8_STRING {50 * 1000 * 1000}", self.log())
        self.assertLess(self.stall(), RESPONSIVE, "the window stopped answering")
        self.app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(self.app.memo_lines(), [LINE_PINGAN, LINE_GUONONG])
        self.assertEqual(self.app.reports(), [])

    def test_a_transfer_without_end_is_reported_at_the_size_limit_and_memory_goes_back(self):
        # One that announces 4 GB: past the size limit before a byte of it comes, so reported
        # well before the time limit.
        started = time.monotonic()
        owner = self.owner("endless-incr", "--announce", str(4_000_000_000))
        wait_until(self.app.reports, 1.5, what="the error report")
        self.assertLess(time.monotonic() - started, 1.5, "reported at the time limit, not the size limit")
        self.app.dismiss_report()
        stop(owner)
        # One that announces 1 MB and never stops sending: its text grows until the size or the
        # time limit ends the read; then the memory goes back.
        before = rss_mb(self.app.process.pid)
        started = time.monotonic()
        owner = self.owner("endless-incr", "--chunk", "250000")
        peak = before
        deadline = time.monotonic() + READ_TIME_LIMIT + 2
        while not self.app.reports() and time.monotonic() < deadline:
            peak = max(peak, rss_mb(self.app.process.pid))
            time.sleep(0.05)
        self.assertTrue(self.app.reports(), "no report")
        reported_after = time.monotonic() - started
        time.sleep(0.3)
        after = rss_mb(self.app.process.pid)
        print(f"\n{self.id()}: reported after {reported_after:.2f} s; memory {before:.0f} MB before, "
              f"{peak:.0f} MB at most, {after:.0f} MB after", file=sys.stderr)
        self.assertGreater(peak, before + 64, "the owner sent too little to tell")
        self.assertLess(after, before + 64, "the memory of the transfer was kept")
        self.assertLess(self.stall(), RESPONSIVE, "the window stopped answering")
        self.assertIsNone(owner.poll())

    def test_a_copy_made_between_the_read_and_the_clear_is_left_for_the_next_tick(self):
        owner = self.owner("copy-while-read", "--text", "平安银行", "--then", "国农科技")
        wait_until(lambda: owner.poll() is not None, 3, what="the copies to be taken")
        events = [e for e in self.log() if not e.startswith("served TARGETS")]
        self.assertEqual(events, ["served UTF8_STRING 12", "copied 国农科技", "served UTF8_STRING 12",
                                  "cleared"], "the second copy was emptied unread")
        self.app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(self.app.memo_lines(), [LINE_PINGAN, LINE_GUONONG])
        self.assertEqual(self.app.reports(), [])
        self.stall()

    def test_a_list_of_formats_in_a_broken_form_is_emptied(self):
        for form in ("text", "odd-length", "16-bit", "refused"):
            with self.subTest(form=form):
                started = time.monotonic()
                owner = self.owner("malformed-targets", "--form", form)
                wait_until(lambda: owner.poll() is not None, CLEARED_WITHIN + 2,
                           what="the clipboard to be emptied")
                self.assertLess(time.monotonic() - started, CLEARED_WITHIN + 0.5)
                self.assertIsNone(self.desktop.clipboard())
        self.assertEqual(self.app.reports(), [])
        self.stall()

    def test_an_owner_that_takes_the_clipboard_back_is_reported_then_emptied_once_it_stops(self):
        owner = self.owner("take-back", "--take-back", "5")
        wait_until(self.app.reports, 3, what="the error report")
        self.app.dismiss_report()
        wait_until(lambda: owner.poll() is not None, 3, what="the clipboard to be emptied")
        self.assertIsNone(self.desktop.clipboard())
        self.app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(self.app.memo_lines(), [LINE_PINGAN])
        self.assertEqual(self.app.reports(), [])
        self.stall()


class SecretTest(SlowOwnerTestCase):
    def test_a_copy_marked_secret_is_neither_read_nor_emptied(self):
        owner = self.owner("secret", "--text", "平安银行 hunter2")
        time.sleep(1.5)  # three polls
        self.assertIn("served x-kde-passwordManagerHint", self.log())
        self.assertFalse([e for e in self.log() if e.startswith("served UTF8_STRING")], "the secret was read")
        self.assertNotIn("cleared", self.log())
        self.assertIsNone(owner.poll(), "the password manager lost its copy")
        self.assertEqual(self.app.reports(), [])
        self.stall()


class SecretAtStartTest(ClipstockTestCase):
    def test_a_secret_copy_on_the_clipboard_before_start_stays_after_start(self):
        owner = start_owner(self.desktop, "secret", "--text", "平安银行 hunter2", log="owner.log")
        app = self.start()
        app.press_start_or_pause(MONITORING_TITLE)  # start-up is over by then
        time.sleep(1.0)  # two polls
        log = [e for _, e in owner_log(self.desktop, "owner.log")]
        self.assertIn("served x-kde-passwordManagerHint", log)
        self.assertNotIn("cleared", log, "start-up emptied the secret copy")
        self.assertFalse([e for e in log if e.startswith("served UTF8_STRING")], "the secret was read")
        self.assertIsNone(owner.poll(), "the password manager lost its copy")
        self.assertEqual(app.reports(), [])
        # Content that is not secret is still emptied at start (StartUpTest shows it for text).


class SoakTest(ClipstockTestCase):
    """Ten copies a second from one program for CLIPSTOCK_SOAK_SECONDS (90 unless told): no
    report, and the area holds exactly what the scan makes of the texts the program handed over,
    in that order."""

    def test_ten_copies_a_second(self):
        seconds = float(os.environ.get("CLIPSTOCK_SOAK_SECONDS", "90"))
        app = self.start()
        app.press_start_or_pause(MONITORING_TITLE)
        pinger = Pinger(self.desktop, app.window, every=0.2)
        self.addCleanup(pinger.stop)
        copies = int(seconds * 10)
        owner = start_owner(self.desktop, "soak", "--copies", str(copies), "--every", "0.1", log="soak.log")
        reports_seen = 0
        while owner.poll() is None:
            if app.reports():
                reports_seen += 1
                app.dismiss_report()
            time.sleep(0.5)
        time.sleep(1.5)  # the last copy's polls
        worst = pinger.stop()
        app.press_start_or_pause(IDLE_TITLE)

        log = [e for _, e in owner_log(self.desktop, "soak.log")]
        served = [int(e.split()[1]) for e in log if re.fullmatch(r"served \d+", e)]
        cleared = log.count("cleared")
        names = stock_table()
        area = []
        for number in served:
            text = soak_text(number, [name for _, name in names])
            for code, name in names:
                if name in text and name not in "".join(area):
                    area.append(f"股票：{name}       代码： {code}")
        print(f"\n{self.id()}: {seconds:.0f} s, {copies} copies, {len(served)} read, {cleared} emptied, "
              f"{reports_seen} reports, {len(area)} lines, stall {worst * 1000:.0f} ms over "
              f"{pinger.answered} pings", file=sys.stderr)
        self.assertEqual(reports_seen, 0, "a report opened")
        self.assertGreater(len(served), seconds, "the program read too few copies")
        self.assertEqual(app.memo_lines(), area)
        self.assertEqual(app.reports(), [])


if __name__ == "__main__":
    unittest.main()
