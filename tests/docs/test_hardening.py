"""The built programs carry Debian's hardening: position-independent code,
full RELRO with BIND_NOW (no writable GOT), the strong stack protector and,
outside the sanitizer build, the fortified string and memory functions."""
import os
import re
import subprocess
import unittest

SRC = os.environ.get("KIVOS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
BIN = os.environ.get("KIVOS_BIN_DIR", os.path.join(SRC, "build"))
PROGRAMS = ["shell/kivos", "installer/kivoset", "command/kivocmd"]


def cache_flag(name):
    """True when the build's CMake cache sets the option name ON."""
    with open(os.path.join(BIN, "CMakeCache.txt")) as f:
        return re.search(r"^%s:BOOL=ON$" % name, f.read(), re.M) is not None


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], capture_output=True, text=True, check=True).stdout


class HardeningTest(unittest.TestCase):
    def test_programs(self):
        fortified = not cache_flag("KIVOS_SANITIZE") and not cache_flag("KIVOS_FUZZ")
        for program in PROGRAMS:
            path = os.path.join(BIN, program)
            with self.subTest(program=program):
                dynamic = readelf("-d", path)
                self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW")
                self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bNOW\b.*\bPIE\b")
                self.assertIn("DYN (Position-Independent Executable file)", readelf("-h", path))
                relro = re.search(r"^\s+GNU_RELRO\s+\S+\s+(0x[0-9a-f]+)\s+\S+\s+\S+\s+(0x[0-9a-f]+)",
                                  readelf("-l", path), re.M)
                self.assertIsNotNone(relro, "RELRO segment")
                # Every GOT the program has lies inside it, read-only once started.
                start, end = int(relro[1], 16), int(relro[1], 16) + int(relro[2], 16)
                for name, addr, size in re.findall(r"\] (\.got\S*)\s+\S+\s+([0-9a-f]+) [0-9a-f]+ ([0-9a-f]+) .*W",
                                                   readelf("-S", path)):
                    self.assertTrue(start <= int(addr, 16) and int(addr, 16) + int(size, 16) <= end,
                                    "%s outside RELRO" % name)
                symbols = readelf("--dyn-syms", path)
                self.assertIn("__stack_chk_fail", symbols)
                if fortified:
                    self.assertRegex(symbols, r"\b__\w+_chk\b", "fortified functions")


if __name__ == "__main__":
    unittest.main()
