#!/usr/bin/env python3
"""Cards out as vCard and back with the real binary: what export writes is
read by Python's vobject, line by line as the RFCs ask, and what import makes
of it, or of what vobject writes, is compared with the card file byte for
byte. Usage: vcard_test.py QUILLBOX"""
import os
import random
import sys
import unittest

import vobject

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The card file helpers; it takes QUILLBOX from the arguments.
import round_trip_test as text  # noqa: E402

LINES = ["line1", "line2", "line3", "line4"]


def field(card, name):
    offset, width = text.LAYOUT[name]
    return text.glyphs(text.trimmed(card[offset:offset + width]))


def as_imported(card):
    """What comes back: no mark, the padding as spaces."""
    out = bytearray(card)
    for name, (offset, width) in text.LAYOUT.items():
        if name == "mark":
            out[offset:offset + width] = b" "
            continue
        kept = text.trimmed(card[offset:offset + width])
        out[offset:offset + width] = kept.ljust(width, b" ")
    return bytes(out)


CARDS = [
    text.record(heading=b"Dr. Lee, DDS; Dentist", mark=b"X", code=b"dent",
                line1=b"12 Elm St\\Apt 3", line3=b"555-0100"),
    # Fifty three-byte glyphs: a fold falls inside a character somewhere.
    text.record(heading=b"\xb3" * 50, line1=b"\x82\x81\xe1" * 16 + b"ab",
                line4=b"a,b;c:d\\e", code=b"A,;\\1"),
    text.record(heading=b"  leading spaces", line2=b"\x01\x0a\x0d\x7f\0x"),
    text.record(),
] + text.every_byte_cards()


def random_line(rng):
    """Text that is now and then a telephone, an e-mail or a web address."""
    labels = [b"", b"Tel: ", b"ph. ", b"Mobile ", b"Work Fax: ", b"HOME:",
              b"Cell.", b"  "]
    number = bytes(rng.choice(b"0123456789+()-./ ") for _ in range(10))
    kinds = [
        b"",
        rng.choice(labels) + b"+" + number + b"9",
        b"%d.%d.19%02d" % (rng.randint(1, 28), rng.randint(1, 12),
                          rng.randint(0, 99)),
        b"lee.ames%d@example.org" % rng.randint(0, 99),
        b"https://example.org/%d" % rng.randint(0, 99),
        b"www.example.org",
        bytes(rng.choice(b"abc ,;:\\\"'.-+@/0123456789\xe1\x82\x01")
              for _ in range(rng.randint(1, 50))),
    ]
    line = rng.choice(kinds)[:50]
    return line.rstrip(b" ") if rng.random() < 0.9 else line


def random_cards(rng, count):
    return [text.record(heading=rng.choice([b"Lee", b"Ames", b"", b"A,B;C"]),
                        mark=rng.choice([b" ", b"X"]),
                        code=rng.choice([b"", b"fr", b"a,b"]),
                        **{name: random_line(rng) for name in LINES})
            for _ in range(count)]


class VcardTest(unittest.TestCase):
    def export(self, cards, *args):
        drive = text.Drive(self, b"".join(cards))
        result = drive.run("export", "--format", "vcard", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_export_is_folded_crlf_utf8_that_vobject_reads(self):
        out = self.export(CARDS)
        physical = out.split(b"\r\n")
        self.assertEqual(physical.pop(), b"")
        for line in physical:
            self.assertNotIn(b"\n", line)
            self.assertLessEqual(len(line), 75, line)
            line.decode("utf-8")  # never a character split by a fold
        contacts = list(vobject.readComponents(out.decode("utf-8")))
        self.assertEqual(len(contacts), len(CARDS))
        uids = {contact.uid.value for contact in contacts}
        self.assertEqual(len(uids), len(CARDS))
        self.assertTrue(all(u.startswith("quillbox-") for u in uids))
        for card, contact in zip(CARDS, contacts):
            self.assertEqual(contact.version.value, "3.0")
            self.assertEqual(contact.fn.value, field(card, "heading"))
            self.assertEqual(contact.n.value.family, field(card, "heading"))
            lines = [field(card, name) for name in LINES]
            while lines and not lines[-1]:
                lines.pop()
            if lines:
                own = contact.contents["x-quillbox-lines"]
                self.assertEqual(own[0].value, "\n".join(lines))
            else:
                self.assertNotIn("x-quillbox-lines", contact.contents)
                self.assertNotIn("note", contact.contents)
            if field(card, "code"):
                self.assertEqual(contact.categories.value,
                                 [field(card, "code")])

    def test_default_export_comes_back_unchanged_by_default_import(self):
        drive = text.Drive(self, b"".join(CARDS))
        path = os.path.join(drive.dir.name, "cards.vcf")  # vCard by its name
        result = drive.run("export", "--output", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(path, "rb") as f:
            out = f.read()
        self.assertEqual(out, self.export(CARDS))
        drive = text.Drive(self)
        result = drive.run("import", stdin=out)  # found by BEGIN:VCARD
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(drive.bytes(),
                         b"".join(as_imported(c) for c in CARDS))

    def test_random_cards_come_back_byte_for_byte(self):
        seed = random.randrange(1 << 32)
        cards = random_cards(random.Random(seed), 400)
        out = self.export(cards)
        contacts = list(vobject.readComponents(out.decode("utf-8")))
        self.assertEqual(len({c.uid.value for c in contacts}), len(cards))
        drive = text.Drive(self)
        result = drive.run("import", "--format", "vcard", stdin=out)
        self.assertEqual(result.returncode, 0, result.stderr)
        again = drive.bytes()
        for i, card in enumerate(cards):
            self.assertEqual(again[i * 256:(i + 1) * 256], as_imported(card),
                             "card %d of seed %d" % (i + 1, seed))

    def test_a_map_goes_both_ways(self):
        columns = ('heading=FN,line1=ORG,line2="TEL;TYPE=cell",'
                   'line3=EMAIL,line4=ADR,code=CATEGORIES')
        cards = CARDS[:3]
        out = self.export(cards, "--columns", columns)
        contacts = list(vobject.readComponents(out.decode("utf-8")))
        self.assertEqual(contacts[2].tel.params["TYPE"], ["cell"])
        self.assertEqual(contacts[1].adr.value.street, field(cards[1], "line4"))
        drive = text.Drive(self)
        path = os.path.join(drive.dir.name, "contacts.VCF")
        with open(path, "wb") as f:
            f.write(out)
        result = drive.run("import", "--columns", columns, path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(drive.bytes(),
                         b"".join(as_imported(c) for c in cards))

    def test_what_vobject_writes_comes_in_as_a_person_would_write_it(self):
        contact = vobject.vCard()
        contact.add("n").value = vobject.vcard.Name(family="Ångström",
                                                    given="Zoë")
        contact.add("org").value = ["Nordisk Café", "Sales"]
        home = contact.add("tel")
        home.value = "+46 8 000 00 00"
        home.type_param = "HOME"
        cell = contact.add("tel")
        cell.value = "+46 70 000 00 00"
        cell.type_paramlist = ["CELL", "PREF"]
        contact.add("email").value = "zoe@example.se"
        contact.add("adr").value = vobject.vcard.Address(
            street="Storgatan 1\nGården", city="Malmö", code="211 22")
        contact.add("categories").value = ["Kunder", "Vänner"]
        contact.add("photo").value = b"\xff\xd8" * 50000
        contact.photo.encoding_param = "b"
        contact.add("fn").value = "Zoë Ångström"
        drive = text.Drive(self)
        path = os.path.join(drive.dir.name, "phone.vcf")
        with open(path, "wb") as f:
            f.write(contact.serialize().encode("utf-8") * 2)
        result = drive.run("import", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        card = text.record(
            heading="Zoë Ångström".encode("cp437"),
            line1="Nordisk Café, Sales".encode("cp437"),
            line2=b"+46 70 000 00 00", line3=b"zoe@example.se",
            line4="Storgatan 1, Gården, Malmö, 211 22".encode("cp437"),
            code=b"Kunde")
        self.assertEqual(drive.bytes(), card * 2)

    def test_a_broken_file_names_every_problem_and_imports_nothing(self):
        drive = text.Drive(self, CARDS[0])
        broken = (b"BEGIN:VCARD\r\nFN;ENCODING=X-UU:a\r\nEND:VCARD\r\n"
                  b"BEGIN:VCARD\r\nFN:b\r\n")
        result = drive.run("import", "--format", "vcard", stdin=broken)
        self.assertEqual(result.returncode, 1)
        err = result.stderr.decode()
        self.assertIn('line 2: FN: unknown ENCODING "X-UU"', err)
        self.assertIn("line 4: the contact has no END:VCARD", err)
        self.assertIn("nothing was imported", err)
        self.assertEqual(drive.bytes(), CARDS[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
