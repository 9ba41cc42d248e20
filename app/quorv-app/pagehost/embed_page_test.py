"""The page's script digests do not depend on the checkout's line ends."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import embed_page  # noqa: E402


class ScriptDigest(unittest.TestCase):
    def test_crlf_and_lf_give_one_digest(self):
        lf = b'const t = {\n  "a": "b",\n};\n'
        self.assertEqual(embed_page.script_digest(lf), embed_page.script_digest(lf.replace(b"\n", b"\r\n")))

    def test_a_lone_cr_is_kept(self):
        self.assertNotEqual(embed_page.script_digest(b"a\rb"), embed_page.script_digest(b"a\nb"))

    def test_known_digest(self):
        # SHA-256 of the empty text.
        self.assertEqual(embed_page.script_digest(b""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='")


if __name__ == "__main__":
    unittest.main()
