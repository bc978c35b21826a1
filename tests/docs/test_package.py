"""The Debian package as CPack builds it from the build tree: the three
programs in /usr/bin, the manual pages, the guide and the copyright file,
dependencies worked out by dpkg-shlibdeps, the mount engines recommended, and no error from lintian.
(.ci/run also installs and removes it: scripts/package.sh --round-trip.)"""
import os
import re
import subprocess
import tempfile
import unittest

SRC = os.environ.get("KIVOS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
BIN = os.environ.get("KIVOS_BIN_DIR", os.path.join(SRC, "build"))


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        r = subprocess.run(["cpack", "-G", "DEB", "-B", cls.tmp.name, "--config",
                            os.path.join(BIN, "CPackConfig.cmake")], capture_output=True, text=True, timeout=300)
        assert r.returncode == 0, r.stdout + r.stderr
        cls.deb = os.path.join(cls.tmp.name, "kivos_2.5_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_contents(self):
        listing = subprocess.run(["dpkg-deb", "--contents", self.deb], capture_output=True, text=True,
                                 check=True).stdout
        files = {line.split()[-1].lstrip("."): line.split()[0] for line in listing.splitlines()}
        for path, mode in [("/usr/bin/kivos", "-rwxr-xr-x"), ("/usr/bin/kivoset", "-rwxr-xr-x"),
                           ("/usr/bin/kivocmd", "-rwxr-xr-x"),
                           ("/usr/share/man/man1/kivos.1.gz", "-rw-r--r--"),
                           ("/usr/share/man/man1/kivoset.1.gz", "-rw-r--r--"),
                           ("/usr/share/man/man1/kivocmd.1.gz", "-rw-r--r--"),
                           ("/usr/share/doc/kivos/README.md", "-rw-r--r--"),
                           ("/usr/share/doc/kivos/copyright", "-rw-r--r--")]:
            with self.subTest(path=path):
                self.assertEqual(files.get(path), mode)
        outside = [p for p in files if p != "/" and not p.startswith("/usr/")]
        self.assertEqual(outside, [], "everything under /usr")

    def test_control_fields(self):
        info = subprocess.run(["dpkg-deb", "--field", self.deb], capture_output=True, text=True,
                              check=True).stdout
        fields = dict(re.findall(r"^(\S+): (.*)$", info, re.M))
        self.assertEqual(fields["Package"], "kivos")
        self.assertEqual(fields["Version"], "2.5")
        # From dpkg-shlibdeps, not written by hand.
        for lib in ["libc6", "libtinfo6", "libvterm0"]:
            self.assertRegex(fields["Depends"], r"\b%s \(>= " % lib)
        # The mount engines are named only when a drive uses them: recommended,
        # never depended on, so the package installs without them.
        recommends = [p.strip() for p in fields.get("Recommends", "").split(",")]
        for engine in ["sshfs", "rclone", "archivemount", "fuse3"]:
            with self.subTest(engine=engine):
                self.assertIn(engine, recommends)
                self.assertNotRegex(fields["Depends"], r"\b%s\b" % engine)

    def test_lintian_reports_no_error(self):
        r = subprocess.run(["lintian", "--allow-root", "--tag-display-limit", "0", self.deb],
                           capture_output=True, text=True, timeout=300)
        errors = [line for line in r.stdout.splitlines() if line.startswith("E: ")]
        self.assertEqual(errors, [], r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main()
