#!/usr/bin/env python3
"""The default vCard export as address books read it: khard, abook and
vobject find each card's telephones and e-mail addresses in their own
fields. Exits 77 (skipped) where khard or abook is not installed.
Usage: address_books_test.py QUILLBOX"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import round_trip_test as text  # noqa: E402  (takes QUILLBOX)

MISSING = [tool for tool in ("khard", "abook") if shutil.which(tool) is None]
if MISSING:
    print("skipped: %s not installed (scripts/deps.sh installs it)"
          % " and ".join(MISSING))
    sys.exit(77)

import vobject  # noqa: E402

CARDS = [
    text.record(heading=b"Acme Solutions", line1=b"Acme Solutions",
                line2=b"+96123456789", line3=b"info@acme.example",
                line4=b"1 Main St"),
    text.record(heading=b"Lee Ames", code=b"fr",
                line1=b"Mobile: 0770 090 0123", line2=b"www.lee.example",
                line3=b"Work Fax: (555) 010-0100", line4=b"lee@lee.example"),
    text.record(heading=b"Dr. Zo\x89 Ng", line1=b"Born 12.05.1990",
                line2=b"Home 030 / 12 34 56", line3=b"met at the fair"),
]
# Each card's telephones (number, types) and e-mail addresses.
PHONES = [[("+96123456789", [])], [("0770 090 0123", ["cell"]),
                                   ("(555) 010-0100", ["work", "fax"])],
          [("030 / 12 34 56", ["home"])]]
EMAILS = [["info@acme.example"], ["lee@lee.example"], []]
NAMES = ["Acme Solutions", "Lee Ames", "Dr. Zo\u00eb Ng"]


class AddressBooksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        drive = text.Drive(cls, b"".join(CARDS))
        result = drive.run("export", "--format", "vcard")
        assert result.returncode == 0, result.stderr
        cls.vcf = os.path.join(cls.dir.name, "cards.vcf")
        with open(cls.vcf, "wb") as f:
            f.write(result.stdout)
        # khard reads a directory of one contact a file.
        cls.book = os.path.join(cls.dir.name, "book")
        os.mkdir(cls.book)
        for i, contact in enumerate(result.stdout.split(b"END:VCARD\r\n")[:-1]):
            with open(os.path.join(cls.book, "%d.vcf" % i), "wb") as f:
                f.write(contact + b"END:VCARD\r\n")
        cls.khard_conf = os.path.join(cls.dir.name, "khard.conf")
        with open(cls.khard_conf, "w") as f:
            f.write("[addressbooks]\n[[cards]]\npath = %s\n"
                    "[general]\ndefault_action = list\n" % cls.book)

    @classmethod
    def addCleanup(cls, function, *args):  # for Drive, once for the class
        cls._cleanups = getattr(cls, "_cleanups", []) + [(function, args)]

    @classmethod
    def tearDownClass(cls):
        for function, args in getattr(cls, "_cleanups", []):
            function(*args)
        cls.dir.cleanup()

    def khard_rows(self, *args):
        """The tab-separated rows of --parsable (not the search line)."""
        return {tuple(line.split("\t")) for line in self.khard(*args).split("\n")
                if "\t" in line}

    def khard(self, *args):
        result = subprocess.run(
            ["khard", "-c", self.khard_conf, *args], capture_output=True,
            env=dict(os.environ, HOME=self.dir.name), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def test_khard_lists_each_phone_and_email_in_its_column(self):
        rows = self.khard_rows("phone", "--parsable")
        expected = {(number, name, ", ".join(types) or "voice")
                    for name, phones in zip(NAMES, PHONES)
                    for number, types in phones}
        self.assertEqual(rows, expected)
        rows = self.khard_rows("email", "--parsable")
        self.assertEqual(rows, {(email, name, "internet")
                                for name, emails in zip(NAMES, EMAILS)
                                for email in emails})
        self.assertEqual(len(self.khard_rows("list", "--parsable")), len(CARDS))

    def test_abook_converts_phones_and_emails_into_their_fields(self):
        result = subprocess.run(
            ["abook", "--convert", "--informat", "vcard", "--infile", self.vcf,
             "--outformat", "abook"], capture_output=True, timeout=60,
            env=dict(os.environ, HOME=self.dir.name))
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = result.stdout.decode().split("\n[")[1:]  # after [format]
        entries = [dict(line.split("=", 1) for line in entry.splitlines()[1:]
                        if "=" in line) for entry in entries[1:]]
        self.assertEqual([e["name"] for e in entries], NAMES)
        for entry, phones, emails in zip(entries, PHONES, EMAILS):
            got = {entry[k] for k in ("phone", "workphone", "mobile", "fax")
                   if k in entry}
            self.assertEqual(got, {number for number, _ in phones})
            self.assertEqual(entry.get("email", ""), ",".join(emails))
        self.assertEqual(entries[1]["mobile"], "0770 090 0123")
        self.assertNotIn("notes", entries[0])

    def test_vobject_reads_tel_email_org_adr_and_note(self):
        with open(self.vcf, encoding="utf-8") as f:
            contacts = list(vobject.readComponents(f.read()))
        for contact, phones, emails in zip(contacts, PHONES, EMAILS):
            tels = [(t.value, t.params.get("TYPE", []))
                    for t in contact.contents.get("tel", [])]
            self.assertEqual(tels, phones)
            self.assertEqual([e.value for e in contact.contents.get("email", [])],
                             emails)
        self.assertEqual(contacts[0].org.value, ["Acme Solutions"])
        self.assertEqual(contacts[0].adr.value.street, "1 Main St")
        self.assertEqual(contacts[1].url.value, "www.lee.example")
        self.assertEqual(contacts[2].org.value, ["Born 12.05.1990"])
        self.assertEqual(contacts[2].note.value, "met at the fair")


if __name__ == "__main__":
    unittest.main(verbosity=2)
