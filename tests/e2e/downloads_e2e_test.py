"""Attachment downloads end to end: the page asks, the real program saves into a Downloads
folder of its own (user-dirs.dirs), and opens or reveals what it saved through a stand-in
default application and a stand-in file manager on a private session bus."""

import os
import subprocess
import time
import unittest

from harness import on_private_bus, DEMO_SCENARIO, E2E, alive, wait_until

on_private_bus(__file__)
ENV = None
RECORDER = """#!/bin/sh
printf '%s\\n' "$1" >> "$(dirname "$0")/opened.txt"
"""
TYPES = ["text/plain", "application/octet-stream", "application/gzip", "application/x-compressed-tar",
         "application/x-tar", "inode/directory", "application/pdf"]


def generated(size, seed):
    return bytes(((i * 7 + (i >> 11) + seed) & 0xFF) for i in range(size))


def prepare_profile(profile):
    downloads = profile.path("home", "İndirilenler")
    os.makedirs(downloads)
    with open(profile.path("config", "user-dirs.dirs"), "w") as f:
        f.write(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
    # A default application for every type the test opens: it records the path it got.
    apps = profile.path("data", "applications")
    os.makedirs(apps)
    recorder = profile.path("data", "record-open.sh")
    with open(recorder, "w") as f:
        f.write(RECORDER)
    os.chmod(recorder, 0o755)
    with open(os.path.join(apps, "zun-record.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Record\nExec=" + recorder + " %f\n"
                "MimeType=" + ";".join(TYPES) + ";\n")
    with open(profile.path("config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"{t}=zun-record.desktop\n" for t in TYPES))


def setUpModule():
    global ENV
    ENV = E2E()


def tearDownModule():
    pids = ENV.started_pids()
    ENV.stop()
    assert not [p for p in pids if alive(p)], "processes left behind"


class DownloadsE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ENV.chat_server("--scenario", DEMO_SCENARIO)
        bus = {"DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}
        cls.client = ENV.client(cls.server.url, env=bus, prepare=prepare_profile)
        cls.folder = cls.client.profile.path("home", "İndirilenler")
        ok, session = cls.client.invoke(
            "zun_test_sign_in", {"serverUrl": cls.server.url, "username": "ayse", "password": "demo-ayse-1"})
        assert ok, session

    def url(self, size, seed=1):
        return f"{self.server.url}/v1/attachments/generated/{size}?seed={seed}"

    def download(self, filename, size=100, seed=1):
        return self.client.invoke("download_attachment", {"url": self.url(size, seed), "filename": filename})

    def saved(self, filename, size=100, seed=1):
        ok, path = self.download(filename, size, seed)
        self.assertTrue(ok, path)
        return path

    def opened(self):
        path = self.client.profile.path("data", "opened.txt")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def test_names_are_chosen_in_the_downloads_folder(self):
        first = [os.path.basename(self.saved("")) for _ in range(3)]
        self.assertEqual(first, ["file", "file (2)", "file (3)"])
        self.assertEqual(os.path.basename(self.saved("a/b:c?.txt")), "a_b_c_.txt")
        for present in ("report.pdf", "report (2).pdf"):
            with open(os.path.join(self.folder, present), "w") as f:
                f.write("kept")
        self.assertEqual(os.path.basename(self.saved("report.pdf")), "report (3).pdf")
        os.symlink(os.path.join(self.folder, "target-never-made"), os.path.join(self.folder, "link.txt"))
        self.assertEqual(os.path.basename(self.saved("link.txt")), "link (2).txt")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "target-never-made")))
        long_name = "ğ" * 150 + ".txt"
        cut = os.path.basename(self.saved(long_name))
        self.assertLessEqual(len(cut.encode()), 255)
        cut.encode().decode("utf-8")  # whole characters only
        for present in ("report.pdf", "report (2).pdf"):
            with open(os.path.join(self.folder, present)) as f:
                self.assertEqual(f.read(), "kept")

    def test_the_file_holds_exactly_the_served_bytes(self):
        path = self.saved("exact.bin", size=300_000, seed=9)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), generated(300_000, 9))
        self.assertEqual(os.stat(path).st_mode & 0o111, 0)
        self.assertTrue(path.startswith(self.folder + "/"))

    def test_parallel_downloads_of_one_name_never_share_a_file(self):
        before = {}
        for name in os.listdir(self.folder):
            full = os.path.join(self.folder, name)
            if os.path.isfile(full) and not os.path.islink(full):
                with open(full, "rb") as f:
                    before[name] = f.read()
        script = """
const [url, done] = arguments;
const calls = [];
for (let i = 0; i < 20; ++i) {
  calls.push(fetch('/__ipc/download_attachment', {method: 'POST', headers: {'Content-Type': 'application/json'},
                    body: JSON.stringify({url, filename: 'same.dat'})}).then(async (r) => [r.ok, await r.json()]));
}
Promise.all(calls).then(done);
"""
        answers = self.client.driver.execute(script, self.url(50_000, 4))
        self.assertTrue(all(ok for ok, _ in answers), answers)
        paths = [p for _, p in answers]
        self.assertEqual(len(set(paths)), 20)
        for p in paths:
            with open(p, "rb") as f:
                self.assertEqual(f.read(), generated(50_000, 4))
        for name, content in before.items():
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), content, name)

    def test_refusals_and_failures_leave_nothing(self):
        self.server.control({"op": "clear_logs"})
        entries = set(os.listdir(self.folder))
        for url in (self.server.url + ".evil/x", "HTTP" + self.server.url[4:] + "/x", self.server.url + "/a/../b"):
            ok, error = self.client.invoke("download_attachment", {"url": url, "filename": "x"})
            self.assertFalse(ok)
            self.assertEqual(error["message"] if isinstance(error, dict) else error,
                             "unexpected server response: not an attachment of this server")
        log = self.server.control({"op": "request_log"})
        self.assertFalse([r for r in log.get("requests", []) if "attachments" in r.get("path", "")], log)
        self.server.control({"op": "reset_mid_body", "pattern": "GET /v1/attachments/generated/*"})
        ok, error = self.download("reset.bin", size=2_000_000)
        self.assertFalse(ok)
        self.server.control({"op": "fault", "pattern": "GET /v1/attachments/generated/*", "status": 404,
                             "code": 40400, "message": "gone"})
        ok, error = self.download("missing.bin")
        self.assertFalse(ok)
        self.assertEqual(error["code"], 40400)
        self.assertEqual(set(os.listdir(self.folder)), entries)

    def test_open_runs_the_default_application_unless_it_is_a_program(self):
        # (A colon or a leading dot never reaches a saved name: the download cleans them away.)
        for name in ("x.EXE", "x.exe.", "x.exe  ", "x.p\u212ag", "x.AppImage", "run.sh"):
            ok, saved = self.download(name)
            self.assertTrue(ok, saved)
            ok, error = self.client.invoke("open_downloaded", {"path": saved})
            self.assertFalse(ok, name)
            self.assertEqual(error["errors"], [{"field": "path", "message": "programs are not opened from chat"}],
                             name)
        wanted = [self.saved(name) for name in ("a.tar.gz", "noext", "x.exe.txt")]
        for path in wanted:
            self.assertEqual(self.client.invoke("open_downloaded", {"path": path}), (True, None))
        self.assertTrue(wait_until(lambda: len(self.opened()) >= 3, 15, 0.1), self.opened())
        self.assertEqual(sorted(self.opened()), sorted(wanted))

    def test_only_saved_files_that_are_still_there_are_accepted(self):
        gone = self.saved("gone.txt")
        os.remove(gone)
        folder = self.saved("folder.txt")
        os.remove(folder)
        os.mkdir(folder)
        linked = self.saved("linked.txt")
        os.remove(linked)
        os.symlink(os.path.join(self.folder, "elsewhere"), linked)
        for path in (gone, folder, linked):
            ok, error = self.client.invoke("open_downloaded", {"path": path})
            self.assertFalse(ok)
            self.assertEqual(error["errors"][0]["message"], "the file is gone")
        stranger = os.path.join(self.folder, "stranger.txt")
        with open(stranger, "w") as f:
            f.write("x")
        ok, error = self.client.invoke("open_downloaded", {"path": stranger})
        self.assertEqual(error["errors"][0]["message"], "not a file Zun downloaded")
        kept = self.saved("kept.txt")
        self.assertEqual(self.client.invoke("downloads_present", {"paths": [kept, gone, stranger, kept]}),
                         (True, [True, False, False, True]))
        self.assertEqual(self.client.invoke("downloads_present", {"paths": []}), (True, []))

    def test_reveal_asks_the_file_manager_to_show_the_file(self):
        host = subprocess.Popen([os.environ["ZUN_BUS_SERVICES"], "--file-manager"], stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(host.stdout.readline().strip(), "ready")
            path = self.saved("my file.exe")  # a program is still revealed
            self.assertEqual(self.client.invoke("reveal_downloaded", {"path": path}), (True, None))
            line = host.stdout.readline().strip()
            self.assertTrue(line.startswith("show file://"), line)
            self.assertTrue(line.endswith("/my%20file.exe"), line)
            self.assertIn("%C4%B0ndirilenler", line)
        finally:
            host.terminate()
            host.wait(10)


class NoDownloadsFolder(unittest.TestCase):
    def test_the_call_fails_with_unknown_path_even_signed_out(self):
        server = ENV.chat_server()
        client = ENV.client(server.url)
        ok, error = client.invoke("download_attachment", {"url": server.url + "/v1/attachments/1", "filename": "x"})
        self.assertFalse(ok)
        self.assertEqual(error["message"], "storage: unknown path")


if __name__ == "__main__":
    unittest.main()
