#!/usr/bin/env python3
"""Cards out and back in with the real binary: what export writes is read by
Python's own csv and json modules and checked against Python's code page 437
codec, and what import makes of it is compared with the card file byte for
byte. Usage: round_trip_test.py QUILLBOX"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

QUILLBOX = sys.argv.pop(1) if len(sys.argv) > 1 else "quillbox"
COLUMNS = ["heading", "line1", "line2", "line3", "line4", "code", "mark"]
# Where each column lies in a record: (offset, width).
LAYOUT = {"heading": (0, 50), "mark": (50, 1), "code": (51, 5),
          "line1": (56, 50), "line2": (106, 50), "line3": (156, 50),
          "line4": (206, 50)}
CONTROL_GLYPHS = ("\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb"
                  "\u25d9\u2642\u2640\u266a\u266b\u263c\u25ba\u25c4\u2195"
                  "\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190"
                  "\u221f\u2194\u25b2\u25bc")


def glyphs(data):
    text = ""
    for b in data:
        if b == 0:
            text += "\u2400"
        elif b < 32:
            text += CONTROL_GLYPHS[b - 1]
        elif b == 127:
            text += "\u2302"
        else:
            text += bytes([b]).decode("cp437")
    return text


def trimmed(field):
    pad = b"\0" if field.endswith(b"\0") else b" "
    return field.rstrip(pad)


def expected_row(record):
    row = {}
    for name in COLUMNS:
        offset, width = LAYOUT[name]
        field = record[offset:offset + width]
        if name == "mark":
            row[name] = "" if field == b" " else glyphs(field)
        else:
            row[name] = glyphs(trimmed(field))
    return row


def record(**fields):
    data = bytearray(b" " * 256)
    for name, value in fields.items():
        offset, width = LAYOUT[name]
        assert len(value) <= width
        data[offset:offset + len(value)] = value
    return bytes(data)


def every_byte_cards():
    """Every byte 1-255 in every field; each field ends in a non-space."""
    cards, value = [], 1
    for _ in range(8):
        data = bytearray(256)
        for i in range(256):
            data[i] = value
            value = value % 255 + 1
        for offset, width in LAYOUT.values():
            if data[offset + width - 1] == 32:
                data[offset + width - 1] = ord("~")
        cards.append(bytes(data))
    return cards


SPECIAL_CARDS = [
    record(heading=b"Smith\0Jones", mark=b"X", code=b"A,1"),
    record(heading=b'Say "hi", then \r\n go', line1=b"a\nb\rc\r\n",
           line2=b'""', line3=b",", line4=b"\\ / \t"),
    record(heading=b"\x80\x9a\xe1\xfe\xff", mark=b"\0"),
    record(),
]


class Drive:
    """A drive with its Tessary directory and, unless None, a card file."""

    def __init__(self, test, cards=b""):
        self.dir = tempfile.TemporaryDirectory()
        test.addCleanup(self.dir.cleanup)
        os.mkdir(self.tessary)
        if cards is not None:
            with open(self.card_file, "wb") as f:
                f.write(cards)

    @property
    def tessary(self):
        return os.path.join(self.dir.name, "Tessary")

    @property
    def card_file(self):
        return os.path.join(self.tessary, "Quillbox.fil")

    def bytes(self):
        with open(self.card_file, "rb") as f:
            return f.read()

    def run(self, *args, stdin=None):
        env = dict(os.environ, QUILLBOX_DRIVE=self.dir.name)
        return subprocess.run([QUILLBOX, *args], input=stdin, env=env,
                              capture_output=True, timeout=60)


class RoundTripTest(unittest.TestCase):
    def setUp(self):
        self.cards = every_byte_cards() + SPECIAL_CARDS
        self.short = b"Short" * 20  # 100 bytes, the rest reads as NUL
        self.drive = Drive(self, b"".join(self.cards) + self.short)
        self.shown = self.short + b"\0" * 156
        self.expected = [expected_row(r) for r in self.cards + [self.shown]]

    def test_csv_is_read_by_pythons_csv_module(self):
        result = self.drive.run("export")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"short record of 100 bytes", result.stderr)
        self.assertIn(b"card %d" % (len(self.cards) + 1), result.stderr)
        lines = result.stdout.split(b"\r\n")
        self.assertEqual(lines[0], ",".join(COLUMNS).encode())
        self.assertEqual(lines[-1], b"")  # every line ends in CRLF
        self.assertNotIn(b"\n", b"".join(lines))  # no other line end
        rows = list(csv.DictReader(io.StringIO(result.stdout.decode(),
                                               newline="")))
        self.assertEqual(rows, self.expected)

    def test_json_is_read_by_pythons_json_module(self):
        result = self.drive.run("export", "--format", "json")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout.decode()), self.expected)
        lines = result.stdout.decode().split("\n")
        self.assertEqual(len(lines), len(self.expected) + 3)  # [, cards, ], ""
        self.assertTrue(all(line.startswith("{") for line in lines[1:-2]))

    def test_import_gives_back_every_whole_record(self):
        whole = b"".join(self.cards)
        source = Drive(self, whole)
        for fmt in ("csv", "json", "jsonl"):
            exported = source.run("export", "--format", fmt)
            self.assertEqual(exported.returncode, 0, exported.stderr)
            target = Drive(self, None)  # no card file yet
            imported = target.run("import", "--format", fmt,
                                  stdin=exported.stdout)
            self.assertEqual(imported.returncode, 0, imported.stderr)
            self.assertEqual(
                imported.stderr,
                b"quillbox: %d cards imported (the card file now holds %d)\n"
                % (len(self.cards), len(self.cards)))
            self.assertEqual(target.bytes(), whole, fmt)
            self.assertEqual(os.listdir(target.tessary), ["Quillbox.fil"])

    def test_import_appends_after_a_short_last_record(self):
        new = record(heading=b"New")
        target = Drive(self, self.short)
        result = target.run("import", stdin=b"heading\r\nNew\r\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(target.bytes(), self.shown + new)

    def test_output_file_is_written_whole_as_a_new_file(self):
        out_dir = tempfile.TemporaryDirectory()
        self.addCleanup(out_dir.cleanup)
        path = os.path.join(out_dir.name, "cards.json")
        old_umask = os.umask(0o027)
        try:
            result = self.drive.run("export", "--output", path)
        finally:
            os.umask(old_umask)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
        with open(path, encoding="utf-8") as f:  # JSON from the name
            self.assertEqual(json.load(f), self.expected)
        self.assertEqual(os.listdir(out_dir.name), ["cards.json"])

        missing = os.path.join(out_dir.name, "no", "such.csv")
        result = self.drive.run("export", "--output", missing)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        self.assertEqual(os.listdir(out_dir.name), ["cards.json"])

    def test_csv_is_read_as_pythons_csv_module_reads_it(self):
        text = ('heading,line1,line2\r\n'
                '37\u00b036\'37.8"N,12" ruler,"quoted ""x"""\r\n'
                'a"b"c,"",x""y\r\n'
                '" spaced",   "not quoted",end"\r\n')
        expected = list(csv.DictReader(io.StringIO(text, newline="")))
        drive = Drive(self, None)
        result = drive.run("import", stdin=text.encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        exported = json.loads(drive.run("export", "--format", "json").stdout)
        self.assertEqual([{k: row[k] for k in expected[0]} for row in exported],
                         expected)

    def test_a_missing_card_file_has_no_cards_and_stays_missing(self):
        drive = Drive(self, None)
        result = drive.run("export")
        self.assertEqual((result.returncode, result.stdout),
                         (0, b"heading,line1,line2,line3,line4,code,mark\r\n"))
        self.assertEqual(drive.run("export", "--format", "json").stdout,
                         b"[\n]\n")
        self.assertEqual(os.listdir(drive.tessary), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
