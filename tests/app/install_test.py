#!/usr/bin/python3
"""Installs the build into a temporary prefix and runs what was installed.

usage: install_test.py CMAKE BUILD_DIR SOURCE_DIR VERSION DESKTOP_FILE_VALIDATE XDG_MIME

Checks that `cmake --install` puts every program, the manuals, the manual pages, the
desktop entry, the file types, the icons and the licence in place, that the desktop (in a
temporary XDG tree) knows the file types and opens them with the program, that the
installed program finds the installed manuals (not the source tree's) from any start
folder, and that the installed programs run and tell their version without a display.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

CMAKE, BUILD, SOURCE = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
VERSION, VALIDATE, XDG_MIME = sys.argv[4], sys.argv[5], sys.argv[6]

PROGRAMS = ["kestreldriver", "kestrel-seq", "kestrel-convert", "kestrel-sim"]
MANUAL_PAGES = ["help/interprethelp.htm", "BrindleHelp/BR_Manual.htm",
                "ParserHelp/parserManual.htm"]
MANUALS = "share/kestrel/docs"
MIME_PACKAGE = "share/mime/packages/kestreldriver.xml"
DESKTOP_ENTRY = "share/applications/kestreldriver.desktop"


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kestrel-install-")
        cls.root = pathlib.Path(cls.tmp.name)
        cls.prefix = cls.root / "prefix"
        done = subprocess.run([CMAKE, "--install", str(BUILD), "--prefix", str(cls.prefix)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def environment(self, name):
        """A home and configuration folder of the run's own, and no display."""
        home = self.root / "home" / name
        (home / ".config").mkdir(parents=True, exist_ok=True)
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
        env.pop("DISPLAY", None)
        return env

    def start_folder(self, name, with_manuals=False):
        folder = self.root / "start" / name
        folder.mkdir(parents=True)
        if with_manuals:
            for page in MANUAL_PAGES:
                (folder / page).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(SOURCE / "docs" / page, folder / page)
        return folder

    def manuals_found(self, program, start):
        """Starts the installed program headless and returns where it found the manuals."""
        env = dict(self.environment(start.name), KESTREL_EXIT_WHEN_SHOWN="1")
        done = subprocess.run([str(program)], cwd=start, env=env, capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        lines = done.stdout.splitlines()
        self.assertTrue(any(l.startswith("SHOWN ") for l in lines), done.stdout)
        found = [l.split(" ", 1)[1] for l in lines if l.startswith("MANUALS ")]
        self.assertEqual(len(found), 1, done.stdout)
        return found[0]

    def test_every_file_is_installed(self):
        for name in PROGRAMS:
            path = self.prefix / "bin" / name
            self.assertTrue(path.is_file() and os.access(path, os.X_OK), path)
        stray = [p.name for p in (self.prefix / "bin").iterdir()
                 if any(w in p.name for w in ("test", "bench", "fuzz"))]
        self.assertEqual(stray, [], "test or benchmark programs installed")
        expected = [f"{MANUALS}/{page}" for page in MANUAL_PAGES] + [
            f"{MANUALS}/BrindleHelp/nexus.htm",
            f"{MANUALS}/instrument.md",
            DESKTOP_ENTRY,
            MIME_PACKAGE,
            "share/icons/hicolor/scalable/apps/kestreldriver.svg",
            "share/icons/hicolor/48x48/apps/kestreldriver.png",
            "share/icons/hicolor/256x256/apps/kestreldriver.png",
            "share/kestrel/examples/sample.2D",
            "share/kestrel/examples/reduction.seq",
            "share/doc/kestrel/LICENSE",
            "share/doc/kestrel/README.md",
            "libexec/kestrel/kestrel-hdf",
        ]
        for rel in expected:
            self.assertTrue((self.prefix / rel).is_file(), rel)
        self.assertFalse((self.prefix / MANUALS / "architecture.md").exists())
        licence = (self.prefix / "share/doc/kestrel/LICENSE").read_text()
        self.assertIn("GNU GENERAL PUBLIC LICENSE", licence)
        self.assertIn("Version 3, 29 June 2007", licence)

    def desktop_keys(self):
        entry = self.prefix / DESKTOP_ENTRY
        return dict(l.split("=", 1) for l in entry.read_text().splitlines() if "=" in l)

    def mime_types(self):
        """The installed MIME package: type -> its glob patterns."""
        ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
        root = ElementTree.parse(self.prefix / MIME_PACKAGE).getroot()
        return {t.get("type"): [g.get("pattern") for g in t.findall("m:glob", ns)]
                for t in root.findall("m:mime-type", ns)}

    def test_desktop_entry_names_installed_program_and_icon(self):
        self.assertTrue(VALIDATE, "desktop-file-validate not found: install desktop-file-utils "
                        "(scripts/setup.sh does)")
        done = subprocess.run([VALIDATE, str(self.prefix / DESKTOP_ENTRY)], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout + done.stderr, "")
        keys = self.desktop_keys()
        # The file manager hands every chosen file to one program.
        self.assertEqual(keys["Exec"], "kestreldriver %F")
        self.assertEqual(keys["TryExec"], "kestreldriver")
        self.assertTrue((self.prefix / "bin" / keys["TryExec"]).is_file())
        icon = self.prefix / "share/icons/hicolor/48x48/apps" / (keys["Icon"] + ".png")
        self.assertTrue(icon.is_file(), icon)
        self.assertEqual(icon.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        # The entry claims exactly the types that the MIME package defines.
        claimed = [t for t in keys["MimeType"].split(";") if t]
        self.assertEqual(sorted(claimed), sorted(self.mime_types()))

    def test_desktop_knows_the_file_types_and_opens_them_with_the_program(self):
        self.assertTrue(XDG_MIME, "xdg-mime not found: install xdg-utils (scripts/setup.sh does)")
        # Real files of each type, written by the installed tools.
        work = self.start_folder("filetypes")
        env = self.environment("filetypes")
        bin_dir = self.prefix / "bin"
        sequence = work / "save.seq"
        sequence.write_text(f'SaveSpectre[1,C1H,"{work}/curve.1D"];\n'
                            f'SaveSpectre[2,ACUP,"{work}/map.2D"];\n'
                            f'SaveSpectre[3,data3D,"{work}/cube.3D"];\n')
        done = subprocess.run([str(bin_dir / "kestrel-seq"), "--experiment-dir", str(work / "exp"),
                               "--no-persist", str(sequence)], env=env, capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for out in ("run.nxs", "RUN.NEX"):
            done = subprocess.run([str(bin_dir / "kestrel-convert"), "--to", "nexus",
                                   str(work / "map.2D"), str(work / out)], env=env,
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
        shutil.copy(work / "map.2D", work / "up.2Du")
        expected = {
            "curve.1D": "application/x-kestrel-1d",
            "map.2D": "application/x-kestrel-2d",
            "up.2Du": "application/x-kestrel-2d",
            "cube.3D": "application/x-kestrel-3d",
            "save.seq": "application/x-kestrel-sequence",
            "run.nxs": "application/x-nexus",
            "RUN.NEX": "application/x-nexus",
        }
        self.assertEqual(set(expected.values()), set(self.mime_types()))
        # A desktop of its own: the prefix's share/ before the system's, no user's data.
        xdg = dict(env, XDG_DATA_HOME=str(self.root / "xdg-home"),
                   XDG_DATA_DIRS=f"{self.prefix / 'share'}:/usr/share")
        # Without a desktop xdg-mime asks File::MimeInfo, under GNOME GLib: both must agree.
        for desktop in ("", "GNOME"):
            run_env = dict(xdg, XDG_CURRENT_DESKTOP=desktop)
            for name, mime in expected.items():
                done = subprocess.run([XDG_MIME, "query", "filetype", str(work / name)],
                                      env=run_env, capture_output=True, text=True, timeout=60)
                self.assertEqual(done.stdout.strip(), mime,
                                 f"{name} on desktop '{desktop}': {done.stderr}")
        for mime in self.mime_types():
            done = subprocess.run([XDG_MIME, "query", "default", mime], env=xdg,
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.stdout.strip(), "kestreldriver.desktop", mime + done.stderr)

    def test_file_types_cover_every_extension_of_the_program_and_nexus_readers(self):
        # The installed Python package lists the program's readers with their extensions.
        site = (self.prefix / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}"
                / "site-packages")
        if not (site / "kestrel").is_dir():
            self.skipTest("built without the Python module")
        done = subprocess.run([sys.executable, "-c",
                               "import json, kestrel; print(json.dumps(kestrel.formats()))"],
                              env=dict(self.environment("formats"), PYTHONPATH=str(site)),
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        readers = {name: extensions for name, extensions, readable, _, _ in json.loads(done.stdout)
                   if readable}
        globbed = {pattern.lower().removeprefix("*.")
                   for patterns in self.mime_types().values() for pattern in patterns}
        for reader in ("spectre", "nexus"):
            self.assertLessEqual(set(readers[reader]), globbed, reader)

    def test_manual_pages_are_installed(self):
        for name in PROGRAMS:
            page = (self.prefix / "share/man/man1" / (name + ".1")).read_text()
            self.assertIn(f'.TH {name.upper()} "1" ', page)
            self.assertIn(f'"{name} {VERSION}"', page)
            self.assertIn(f".SH NAME\n{name} \\- ", page)
            self.assertIn("\\-\\-version", page)

    def test_installed_program_reads_the_installed_manuals(self):
        installed = str((self.prefix / MANUALS).resolve())
        program = self.prefix / "bin/kestreldriver"
        # From a folder without manuals, and from one with its own copy of them.
        self.assertEqual(self.manuals_found(program, self.start_folder("plain")), installed)
        self.assertEqual(self.manuals_found(program, self.start_folder("copy", True)), installed)

    def test_without_installed_manuals_the_start_folder_then_the_sources(self):
        # A copy of the tree without its manuals, so the other tests keep theirs.
        moved = self.root / "moved"
        shutil.copytree(self.prefix, moved, symlinks=True)
        shutil.rmtree(moved / MANUALS)
        program = moved / "bin/kestreldriver"
        start = self.start_folder("own", True)
        self.assertEqual(self.manuals_found(program, start), str(start))
        self.assertEqual(self.manuals_found(program, self.start_folder("none")),
                         str((SOURCE / "docs").resolve()))
        # The copy with its manuals back finds them at their new place.
        shutil.copytree(self.prefix / MANUALS, moved / MANUALS)
        self.assertEqual(self.manuals_found(program, self.start_folder("back")),
                         str((moved / MANUALS).resolve()))

    def test_every_program_tells_its_version_and_usage_without_a_display(self):
        env = self.environment("options")
        env.pop("QT_QPA_PLATFORM")
        env.pop("WAYLAND_DISPLAY", None)
        for name in PROGRAMS:
            program = str(self.prefix / "bin" / name)
            done = subprocess.run([program, "--version"], env=env, capture_output=True,
                                  text=True, timeout=60)
            self.assertEqual((done.returncode, done.stdout, done.stderr),
                             (0, f"{name} {VERSION}\n", ""), name)
            done = subprocess.run([program, "--help"], env=env, capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual(done.returncode, 0, name + ": " + done.stderr)
            self.assertTrue(done.stdout.startswith("usage: " + name), done.stdout)
            self.assertIn("--version", done.stdout)
            self.assertEqual(done.stderr, "")
        # The program's own bad usage, told once Qt has taken its options.
        done = subprocess.run([str(self.prefix / "bin/kestreldriver"), "-platform", "offscreen",
                               "--fast"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertIn("kestreldriver: unknown option --fast", done.stderr)

    def test_installed_tools_run(self):
        bin_dir = self.prefix / "bin"
        work = self.start_folder("tools")
        env = self.environment("tools")

        sequence = work / "first.seq"
        saved = work / "acup.2D"
        sequence.write_text('addcomment["installed run"];\n'
                            f'SaveSpectre[2,ACUP,"{saved}"];\n')
        done = subprocess.run([str(bin_dir / "kestrel-seq"), "--experiment-dir", str(work / "exp"),
                               "--no-persist", str(sequence)], cwd=work, env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("installed run", done.stdout)
        self.assertIn("installed run", (work / "exp/toto.txt").read_text(encoding="cp1252"))

        done = subprocess.run([str(bin_dir / "kestrel-convert"), "--info", str(saved)], env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("sizes: 128 x 128 x 1", done.stdout)
        self.assertIn("max: 100", done.stdout)

    def test_installed_example_runs_from_a_copy(self):
        work = self.root / "examples"
        shutil.copytree(self.prefix / "share/kestrel/examples", work)
        done = subprocess.run([str(self.prefix / "bin/kestrel-seq"), "--experiment-dir",
                               str(work / "exp"), "--no-persist", "reduction.seq"], cwd=work,
                              env=self.environment("examples"), capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("I(q) saved in iq.txt", done.stdout)
        self.assertTrue((work / "iq.txt").is_file())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
