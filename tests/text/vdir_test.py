#!/usr/bin/env python3
"""Export into a vdir with the real binary: a file a card that khard lists,
a list of what the export wrote, and a later export that replaces and
removes only its own unchanged files; then the vdir synced through a
Radicale server on 127.0.0.1 by vdirsyncer, a contact changed on the
server's side, the next export leaving it alone, and import reading the
directory back with the change. Exits 77 (skipped)
where khard, vdirsyncer or radicale is not installed.
Usage: vdir_test.py QUILLBOX"""
import base64
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import round_trip_test as text  # noqa: E402  (takes QUILLBOX)

MISSING = [tool for tool in ("khard", "vdirsyncer", "radicale")
           if shutil.which(tool) is None]
if MISSING:
    print("skipped: %s not installed (scripts/deps.sh installs it)"
          % ", ".join(MISSING))
    sys.exit(77)

LIST = ".quillbox-export.sha1"
CARDS = [
    text.record(heading=b"Acme", line1=b"Acme Solutions",
                line2=b"+96123456789", line3=b"info@acme.example"),
    text.record(heading=b"Lee Ames", line1=b"Mobile: 0770 090 0123",
                line3=b"lee@lee.example"),
    text.record(heading=b"Lee Ames", line2=b"Tel 555 0100"),
]


def listed(vdir):
    """The export's list as {name: SHA-1}."""
    with open(os.path.join(vdir, LIST)) as f:
        return {line[42:].rstrip("\n"): line[:40] for line in f}


def contents(vdir):
    """Every entry of the directory but the list: {name: bytes}."""
    out = {}
    for name in os.listdir(vdir):
        path = os.path.join(vdir, name)
        if name != LIST and os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


class VdirTest(unittest.TestCase):
    def setUp(self):
        self.drive = text.Drive(self, b"".join(CARDS))
        self.vdir = os.path.join(self.drive.dir.name, "contacts")

    def export(self):
        result = self.drive.run("export", "--format", "vdir",
                                "--output", self.vdir)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stderr.decode()

    def cards(self, cards):
        with open(self.drive.card_file, "wb") as f:
            f.write(b"".join(cards))

    def khard(self, *args):
        conf = os.path.join(self.drive.dir.name, "khard.conf")
        with open(conf, "w") as f:
            f.write("[addressbooks]\n[[cards]]\npath = %s\n" % self.vdir)
        result = subprocess.run(["khard", "-c", conf, *args],
                                capture_output=True, timeout=60,
                                env=dict(os.environ, HOME=self.drive.dir.name))
        self.assertEqual(result.returncode, 0, result.stderr)
        return {tuple(line.split("\t"))
                for line in result.stdout.decode().split("\n") if "\t" in line}

    def test_a_file_a_card_and_the_list_of_what_was_written(self):
        self.assertIn("3 contacts written", self.export())
        files = contents(self.vdir)
        self.assertEqual(len(files), 3)
        for name, data in files.items():
            self.assertRegex(name, r"^quillbox-[0-9a-f-]{36}\.vcf$")
            self.assertEqual(data.count(b"BEGIN:VCARD"), 1)
            self.assertIn(b"\r\nUID:" + name[:-4].encode() + b"\r\n", data)
        self.assertEqual(listed(self.vdir),
                         {name: hashlib.sha1(data).hexdigest()
                          for name, data in files.items()})
        self.assertEqual(self.khard("phone", "--parsable"), {
            ("+96123456789", "Acme", "voice"),
            ("0770 090 0123", "Lee Ames", "cell"),
            ("555 0100", "Lee Ames", "voice")})
        self.assertIn("0 contacts written, 3 unchanged", self.export())
        self.assertEqual(contents(self.vdir), files)

    def test_a_later_export_touches_only_its_own_unchanged_files(self):
        self.cards(CARDS + [text.record(heading=b"Old")])
        self.export()
        before = contents(self.vdir)
        acme, lee, lee2, old = (
            next(n for n, data in before.items() if mark in data)
            for mark in (b"Acme", b"Mobile", b"Tel 555", b"FN:Old"))
        by_hand = {name: before[name] + b"NOTE:from a phone\r\n"
                   for name in (lee, lee2)}
        foreign = {"friend.vcf": b"BEGIN:VCARD\r\nEND:VCARD\r\n",
                   "notes.txt": b"mine"}
        for name, data in list(by_hand.items()) + list(foreign.items()):
            with open(os.path.join(self.vdir, name), "wb") as f:
                f.write(data)
        # Acme's lines change and so do the first Lee's; the second Lee and
        # Old are gone; Zed is new.
        self.cards([text.record(heading=b"Acme", line1=b"Acme Ltd"),
                    text.record(heading=b"Lee Ames", line1=b"Cell 0770 1"),
                    text.record(heading=b"Zed", line2=b"zed@example.org")])
        report = self.export()
        for name in by_hand:
            self.assertIn(name + " has changed since the last export; "
                          "left as it is", report)
        self.assertIn("2 contacts written, 0 unchanged, 1 removed", report)
        after = contents(self.vdir)
        self.assertNotIn(old, after)
        self.assertIn(b"ORG:Acme Ltd", after[acme])
        for name, data in list(by_hand.items()) + list(foreign.items()):
            self.assertEqual(after[name], data)
        self.assertEqual(len(after), 6)  # Acme, both Lees, Zed, two others
        # Still listed as written, so the next export tells of them again.
        for name in by_hand:
            self.assertEqual(listed(self.vdir)[name],
                             hashlib.sha1(before[name]).hexdigest())
        self.assertIn(lee2, self.export())

    def test_a_file_the_list_never_named_is_never_removed(self):
        # A lost list: the files hold just what the export writes, but
        # nothing says this export wrote them, so none is taken over.
        self.export()
        before = contents(self.vdir)
        os.remove(os.path.join(self.vdir, LIST))
        self.assertIn("0 contacts written, 3 unchanged", self.export())
        self.assertEqual(listed(self.vdir), {})
        self.cards(CARDS[:1])
        self.export()
        self.assertEqual(contents(self.vdir), before)

    def test_without_a_directory_to_write_into_nothing_is_written(self):
        a_file = os.path.join(self.drive.dir.name, "file")
        with open(a_file, "wb") as f:
            f.write(b"mine")
        for args, status, said in [
                ((), 2, "--format vdir writes into a directory: --output DIR"),
                (("--output", a_file), 1, "file: Not a directory"),
                (("--output", os.path.join(a_file, "x")), 1, "x: Not a directory"),
                (("--output", "/no/such/dir"), 1, "No such file or directory")]:
            result = self.drive.run("export", "--format", "vdir", *args)
            self.assertEqual(result.returncode, status, result.stderr)
            self.assertIn(said, result.stderr.decode())
        with open(a_file, "rb") as f:
            self.assertEqual(f.read(), b"mine")

    def test_the_vdir_syncs_through_a_carddav_server(self):
        self.export()
        server = Radicale(self, self.drive.dir.name)
        sync = VdirSyncer(self, self.drive.dir.name, self.vdir, server.url)
        sync.run("discover")
        sync.run("sync")
        stored = server.items()
        self.assertEqual(sorted(stored), sorted(contents(self.vdir)))
        # A phone changes one contact's number on the server (and knows
        # nothing of the lines beside it).
        name = next(n for n, data in stored.items() if b"Acme" in data)
        self.assertIn(b"\r\nTEL:+96123456789\r\n", stored[name])
        server.put(name, stored[name].replace(b"\r\nTEL:+96123456789",
                                              b"\r\nTEL:+96100000000"))
        sync.run("sync")
        with open(os.path.join(self.vdir, name), "rb") as f:
            synced = f.read()
        self.assertIn(b"+96100000000", synced)
        report = self.export()
        self.assertIn(name + " has changed since the last export", report)
        self.assertIn("0 contacts written, 2 unchanged, 0 removed", report)
        with open(os.path.join(self.vdir, name), "rb") as f:
            self.assertEqual(f.read(), synced)
        # The directory comes back as the cards, the change in its place.
        again = text.Drive(self)
        result = again.run("import", self.vdir)
        self.assertEqual(result.returncode, 0, result.stderr)
        data = again.bytes()
        acme = CARDS[0].replace(b"+96123456789", b"+96100000000")
        self.assertEqual(sorted(data[i:i + 256] for i in range(0, len(data), 256)),
                         sorted([acme] + CARDS[1:]))


class Radicale:
    """A CardDAV server of the test's own on a free port of 127.0.0.1."""

    def __init__(self, test, work):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        self.url = "http://127.0.0.1:%d/user/contacts/" % port
        self.folder = os.path.join(work, "radicale")
        self.log = open(os.path.join(work, "radicale.log"), "wb")
        test.addCleanup(self.log.close)
        self.process = subprocess.Popen(
            ["radicale", "--config", "", "--server-hosts",
             "127.0.0.1:%d" % port, "--auth-type", "none",
             "--rights-type", "owner_only",
             "--storage-filesystem-folder", self.folder],
            stdout=self.log, stderr=subprocess.STDOUT)
        test.addCleanup(self.stop)
        deadline = time.monotonic() + 60
        while True:  # until it listens, or it has ended
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    test.fail("radicale did not start: see radicale.log")
                time.sleep(0.05)
        self.request(self.url, "MKCOL", (
            b'<?xml version="1.0"?><mkcol xmlns="DAV:" '
            b'xmlns:CR="urn:ietf:params:xml:ns:carddav"><set><prop>'
            b'<resourcetype><collection/><CR:addressbook/></resourcetype>'
            b'</prop></set></mkcol>'))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)

    def request(self, url, method, body=None):
        auth = base64.b64encode(b"user:secret").decode()
        request = urllib.request.Request(
            url, data=body, method=method,
            headers={"Authorization": "Basic " + auth,
                     "Content-Type": "text/vcard"})
        with urllib.request.urlopen(request, timeout=60) as response:
            return response.read()

    def items(self):
        """What the server holds, by file name, as it serves it."""
        directory = os.path.join(self.folder, "collection-root", "user",
                                 "contacts")
        return {name: self.request(self.url + name, "GET")
                for name in os.listdir(directory) if name.endswith(".vcf")}

    def put(self, name, data):
        self.request(self.url + name, "PUT", data)


class VdirSyncer:
    def __init__(self, test, work, vdir, url):
        self.test = test
        self.config = os.path.join(work, "vdirsyncer.conf")
        with open(self.config, "w") as f:
            f.write('[general]\nstatus_path = "%s/status/"\n\n'
                    '[pair contacts]\na = "local"\nb = "server"\n'
                    'collections = null\n\n'
                    '[storage local]\ntype = "filesystem"\npath = "%s"\n'
                    'fileext = ".vcf"\n\n'
                    '[storage server]\ntype = "carddav"\nurl = "%s"\n'
                    'username = "user"\npassword = "secret"\n'
                    % (work, vdir, url))

    def run(self, command):
        result = subprocess.run(["vdirsyncer", "-c", self.config, command],
                                capture_output=True, timeout=120,
                                stdin=subprocess.DEVNULL)
        self.test.assertEqual(result.returncode, 0,
                              result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
