"""The build-time check of the text catalogue: each fault fails it, naming the key."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "catalogue_tool.py")
FIXTURE = os.path.join(HERE, "testdata", "small_catalogue.js")


def run_check(data):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "i18n.js")
        with open(path, "wb") as f:
            f.write(data)
        done = subprocess.run([sys.executable, TOOL, "check", path], capture_output=True, text=True)
        return done.returncode, done.stderr


class CatalogueCheck(unittest.TestCase):
    def setUp(self):
        with open(FIXTURE, "rb") as f:
            self.good = f.read()

    def assertFails(self, data, *named):
        code, report = run_check(data)
        self.assertEqual(code, 1, report)
        for text in named:
            self.assertIn(text, report)

    def test_fixture_passes(self):
        self.assertEqual(run_check(self.good), (0, ""))

    def test_each_fault_names_the_key(self):
        es_missing = '    "doc.v_missing": "CARPETA INCOMPLETA: falta {0}.",\n'.encode()
        cases = {
            "one language lacks a key": (self.good.replace(es_missing, b""), "[es] doc.v_missing: missing"),
            "a placeholder changed": (
                self.good.replace("Noch {0} T {1} Std.".encode(), "Noch {0} T {2} Std.".encode()),
                "[de] witness.left_days: placeholders [0, 2] differ from English [0, 1]",
            ),
            "a placeholder dropped": (
                self.good.replace(b"Faltam {0} d {1} h", b"Faltam {0} d h"),
                "[pt] witness.left_days: placeholders",
            ),
            "invalid UTF-8": (self.good.replace("ORDNER UNVOLLSTÄNDIG".encode(), b"ORDNER UNVOLLST\xc4NDIG"), "invalid UTF-8"),
            "leading white space in a text": (
                self.good.replace(b'"{0} j {1} h restants"', b'" {0} j {1} h restants"'),
                "[fr] witness.left_days: white space at the start or end",
            ),
            "trailing white space in a text": (
                self.good.replace(b"falta {0}.\",\n    \"witness.left_days\": \"Quedan", b"falta {0}. \",\n    \"witness.left_days\": \"Quedan"),
                "[es] doc.v_missing: white space at the start or end",
            ),
            "keys out of order": (
                self.good.replace(
                    '    "doc.v_missing": "文件夹不完整：缺少 {0}。",\n    "witness.left_days": "剩余 {0} 天 {1} 小时"\n'.encode(),
                    '    "witness.left_days": "剩余 {0} 天 {1} 小时",\n    "doc.v_missing": "文件夹不完整：缺少 {0}。"\n'.encode(),
                ),
                "[zh] witness.left_days: out of order",
            ),
            "blocks out of order": (
                self.good.replace(b"  zh: {", b"  xx: {"),
                'block "xx" where block "zh" belongs',
            ),
            "a key only in one language": (
                self.good.replace(b'    "doc.v_missing": "PASTA', b'    "doc.v_extra": "x",\n    "doc.v_missing": "PASTA'),
                "[pt] doc.v_extra: not in en",
            ),
            "a text that is not a JSON string": (
                self.good.replace(b'"Noch {0} T {1} Std."', b"12"),
                "[de] witness.left_days: the text is not one JSON string",
            ),
            "a text the page takes for missing": (
                self.good.replace(b'"Faltam {0} d {1} h"', b'"[{0}] {1}"'),
                "[pt] witness.left_days: a text starting with '['",
            ),
            "white space at the end of a line": (self.good.replace(b"const I18N = {\n", b"const I18N = { \n"), "line 3"),
        }
        for name, (data, named) in cases.items():
            with self.subTest(name):
                self.assertNotEqual(data, self.good)
                self.assertFails(data, named)

    def test_gap_in_english_placeholders(self):
        data = self.good.replace(b"{0} d {1} h left", b"{1} d left")
        self.assertFails(data, "[en] witness.left_days: placeholders [1] do not run from {0}")

    def test_pack_writes_the_raw_deflate_bytes(self):
        import re
        import zlib

        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "packed.cpp")
            done = subprocess.run([sys.executable, TOOL, "pack", FIXTURE, out], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(out, encoding="utf-8") as f:
                source = f.read()
        body = source[source.index("= {") + 3 : source.index("};")]
        packed = bytes(int(n) for n in re.findall(r"[0-9]+", body))
        self.assertEqual(zlib.decompress(packed, -15), self.good)
        self.assertIn(f"return {len(self.good)};", source)

    def test_pack_refuses_a_faulty_catalogue(self):
        with tempfile.TemporaryDirectory() as folder:
            src = os.path.join(folder, "i18n.js")
            out = os.path.join(folder, "packed.cpp")
            with open(src, "wb") as f:
                f.write(self.good.replace(b"Faltam {0} d {1} h", b"Faltam {0} d h"))
            done = subprocess.run([sys.executable, TOOL, "pack", src, out], capture_output=True, text=True)
            self.assertEqual(done.returncode, 1)
            self.assertIn("witness.left_days", done.stderr)
            self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
