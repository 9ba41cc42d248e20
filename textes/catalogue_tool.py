#!/usr/bin/env python3
"""Checks the text catalogue (app/ui/i18n.js) and packs it into the programs.

  catalogue_tool.py check CATALOGUE        report every fault, exit 1 when there is one
  catalogue_tool.py pack CATALOGUE OUT.cpp check, then write the raw-deflate bytes as C++

The page evaluates the same file as its script, so the check holds the file to its exact
layout: a text that only the programs' tolerant parser would accept is still a fault here.
"""

import json
import re
import sys
import zlib

LANGUAGES = ["en", "fr", "zh", "es", "de", "ja", "pt"]
LANGS_LINE = 'const LANGS = ["en", "zh", "es", "fr", "de", "ja", "pt"];'

# Words of lower-case letters, digits and underscores joined by dots; the MITRE technique
# words (T1055, T1543.003) are the only capitals.
KEY = re.compile(r"^[a-z0-9_]+(\.(?:[a-z0-9_]+|T[0-9]+))+$")
KEY_LINE = re.compile(r'^    "([^"]*)": (.*?)(,?)$')
BLOCK_OPEN = re.compile(r"^  ([a-z]{2}): \{$")
PLACEHOLDER = re.compile(r"\{([0-9]+)\}")


class Catalogue:
    def __init__(self):
        self.blocks = {}  # language -> list of (key, text, line number)
        self.faults = []

    def fault(self, line, message):
        self.faults.append(f"line {line}: {message}" if line else message)


def decode_text(literal):
    """The JSON string literal of a key line, or None when it is not exactly one."""
    try:
        value = json.loads(literal)
    except ValueError:
        return None
    return value if isinstance(value, str) else None


def parse(data):
    cat = Catalogue()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data[: e.start].count(b"\n") + 1
        cat.fault(line, f"invalid UTF-8 at byte {e.start}")
        return cat
    if text.startswith("\ufeff"):
        cat.fault(1, "byte order mark")
    if "\r" in text:
        cat.fault(text[: text.index("\r")].count("\n") + 1, "carriage return (lines end in LF only)")
    if not text.endswith("\n"):
        cat.fault(0, "the file does not end with a line feed")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()

    for number, line in enumerate(lines, 1):
        if line != line.rstrip():
            cat.fault(number, "white space at the end of the line")
        if "\t" in line:
            cat.fault(number, "tab character")

    i = 0
    if i >= len(lines) or not lines[i].startswith("//"):
        cat.fault(1, "the file must open with a comment block")
    while i < len(lines) and lines[i].startswith("//"):
        i += 1

    def expect(line_text, what):
        nonlocal i
        if i < len(lines) and lines[i] == line_text:
            i += 1
            return True
        found = repr(lines[i]) if i < len(lines) else "the end of the file"
        cat.fault(i + 1, f"expected {what}, found {found}")
        return False

    if not expect("const I18N = {", '"const I18N = {"') or not expect("", "an empty line"):
        return cat

    for index, language in enumerate(LANGUAGES):
        last = index == len(LANGUAGES) - 1
        m = BLOCK_OPEN.match(lines[i]) if i < len(lines) else None
        if not m:
            cat.fault(i + 1, f'expected the opening line of block "{language}"')
            return cat
        if m.group(1) != language:
            cat.fault(i + 1, f'block "{m.group(1)}" where block "{language}" belongs (order: {", ".join(LANGUAGES)})')
            return cat
        i += 1
        entries = []
        while i < len(lines) and lines[i].startswith("    "):
            number = i + 1
            km = KEY_LINE.match(lines[i])
            i += 1
            if not km:
                cat.fault(number, f"[{language}] not a key line")
                continue
            key, literal, comma = km.groups()
            value = decode_text(literal)
            if value is None:
                cat.fault(number, f"[{language}] {key}: the text is not one JSON string")
                continue
            entries.append((key, value, number, comma == ","))
        for n, (key, value, number, comma) in enumerate(entries):
            if comma == (n == len(entries) - 1):
                cat.fault(number, f"[{language}] {key}: " + ("comma after the block's last key" if comma else "missing comma"))
        cat.blocks[language] = [(k, v, n) for k, v, n, _ in entries]
        if not expect("  }" if last else "  },", "the block's closing line") or not expect("", "an empty line"):
            return cat

    for line_text, what in (("};", '"};"'), ("", "an empty line")):
        if not expect(line_text, what):
            return cat
    if i >= len(lines) or not lines[i].startswith("///"):
        cat.fault(i + 1, 'expected a "///" comment before the language list')
        return cat
    i += 1
    if not expect(LANGS_LINE, "the language list"):
        return cat
    if not any(line.startswith("function t(lang, key, value, value2)") for line in lines[i:]):
        cat.fault(i + 1, "the page's lookup function t(lang, key, value, value2) is missing")
    return cat


def placeholders(text):
    return sorted({int(n) for n in PLACEHOLDER.findall(text)})


def check_texts(cat):
    if "en" not in cat.blocks:
        return
    english = cat.blocks["en"]
    english_keys = [k for k, _, _ in english]
    english_text = {k: v for k, v, _ in english}

    for language, entries in cat.blocks.items():
        seen = set()
        for key, text, number in entries:
            where = f"[{language}] {key}"
            if not KEY.match(key):
                cat.fault(number, f"{where}: not a dotted key of lower-case words")
            if key in seen:
                cat.fault(number, f"{where}: key repeated in the block")
            seen.add(key)
            if text == "":
                cat.fault(number, f"{where}: empty text")
            elif text != text.strip():
                cat.fault(number, f"{where}: white space at the start or end of the text")
            elif text.startswith("["):
                cat.fault(number, f"{where}: a text starting with '[' reads as missing on the page")
            if re.search(r"[ \t]\n", text):
                cat.fault(number, f"{where}: white space before a line break")
            if any(ord(c) < 0x20 and c != "\n" for c in text):
                cat.fault(number, f"{where}: control character in the text")
            if key in english_text and placeholders(text) != placeholders(english_text[key]):
                cat.fault(number, f"{where}: placeholders {placeholders(text)} differ from English {placeholders(english_text[key])}")
        if language == "en":
            for key, text, number in entries:
                found = placeholders(text)
                if found != list(range(len(found))):
                    cat.fault(number, f"[en] {key}: placeholders {found} do not run from {{0}} without a gap")
            continue
        keys = [k for k, _, _ in entries]
        for key in english_keys:
            if key not in seen:
                cat.fault(0, f"[{language}] {key}: missing (present in en)")
        for key, _, number in entries:
            if key not in english_text:
                cat.fault(number, f"[{language}] {key}: not in en")
        common = [k for k in keys if k in english_text]
        expected = [k for k in english_keys if k in seen]
        if common != expected:
            for got, want in zip(common, expected):
                if got != want:
                    cat.fault(0, f"[{language}] {got}: out of order (en has {want} at this place)")
                    break


def check(data):
    cat = parse(data)
    if not cat.faults:
        check_texts(cat)
    return cat


def c_source(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    packed = packer.compress(data) + packer.flush()
    rows = []
    for start in range(0, len(packed), 20):
        rows.append("    " + ",".join(str(b) for b in packed[start : start + 20]) + ",")
    return (
        "// Generated from the text catalogue at build time; do not edit.\n"
        '#include "textes/packed_catalogue.hpp"\n\n'
        "namespace quorv::textes {\n"
        "namespace {\n"
        f"constexpr std::uint8_t kPacked[{len(packed)}] = {{\n" + "\n".join(rows) + "\n};\n"
        "}  // namespace\n\n"
        "std::span<const std::uint8_t> packed_catalogue() { return kPacked; }\n"
        f"std::size_t packed_catalogue_text_size() {{ return {len(data)}; }}\n\n"
        "}  // namespace quorv::textes\n"
    )


def main(argv):
    if len(argv) < 3 or argv[1] not in ("check", "pack") or (argv[1] == "pack") != (len(argv) == 4):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[2], "rb") as f:
        data = f.read()
    cat = check(data)
    for fault in cat.faults:
        print(f"{argv[2]}: {fault}", file=sys.stderr)
    if cat.faults:
        print(f"{argv[2]}: {len(cat.faults)} fault(s) in the text catalogue", file=sys.stderr)
        return 1
    if argv[1] == "pack":
        source = c_source(data)
        try:
            with open(argv[3], encoding="utf-8") as f:
                unchanged = f.read() == source
        except OSError:
            unchanged = False
        if not unchanged:
            with open(argv[3], "w", encoding="utf-8", newline="\n") as f:
                f.write(source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
