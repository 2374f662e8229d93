#!/usr/bin/env python3
"""The docs held to the code: the design document's tree names every source
file and no other; every field of the record's schema is in the manual page's
record sections, and the record's version is the same in the code, the
schema and the manual page. (That every field the record writes is in the
schema, the black-box tests check: each record they read is validated against
it, which allows no other field.)

Usage: docs_test.py ROOT
"""
import json
import os
import re
import sys
import unittest

ROOT = os.path.abspath(sys.argv.pop(1))


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def tree_names():
    """The design document's tree of src/: folder -> the names it lists."""
    block = re.search(r"## The tree\n.*?```\n(.*?)```", read("docs/design.md"), re.S).group(1)
    names, folder = {}, None
    for line in block.splitlines():
        match = re.match(r"(src/\S*/)\s*(.*)", line)
        if match:
            folder = match.group(1)
            rest = match.group(2)
        elif folder and line.startswith(" "):
            rest = line
        else:
            continue
        names.setdefault(folder, set()).update(n for n in re.split(r",\s*", rest.strip()) if n)
    return names


def source_names():
    """Each folder of src/ and its modules: a header and its source by their
    stem, a header alone by its name."""
    names = {}
    for folder, _, files in os.walk(os.path.join(ROOT, "src")):
        stems = {os.path.splitext(f)[0] for f in files if f.endswith(".cpp")}
        listed = stems | {f for f in files if f.endswith(".h") and os.path.splitext(f)[0] not in stems}
        if listed:
            names[os.path.relpath(folder, ROOT) + "/"] = listed
    return names


def schema_fields():
    fields = set()

    def walk(node):
        if isinstance(node, dict):
            fields.update(node.get("properties", {}))
            for value in node.values():
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)

    walk(json.loads(read("docs/record.schema.json")))
    return fields


def manual_record_words():
    """The words the manual page sets in bold in its record and checks'
    sections, where the record's fields are told."""
    page = read("man/vecload.1")
    start = page.index(".SH RECORD")
    end = page.index(".SH OPTIONS")
    words = set()
    for line in page[start:end].splitlines():
        if re.match(r"\.(B|BR|RB|BI|IB)\b", line):
            words.update(re.findall(r"[a-z][a-z0-9_]*", line.split(None, 1)[1] if " " in line else ""))
    return words, page[start:end]


class docs(unittest.TestCase):
    def test_the_tree_names_every_source_file_and_no_other(self):
        told, present = tree_names(), source_names()
        self.assertEqual(sorted(present), sorted(told), "the folders")
        for folder in present:
            self.assertEqual(sorted(present[folder]), sorted(told.get(folder, ())), folder)

    def test_every_field_of_the_schema_is_in_the_manual_page(self):
        words, _ = manual_record_words()
        missing = sorted(schema_fields() - words)
        self.assertEqual([], missing, "fields of docs/record.schema.json the manual page does not name")

    def test_the_records_version_is_one(self):
        code = int(re.search(r"record_version = (\d+)", read("src/report/record_layout.h")).group(1))
        schema = json.loads(read("docs/record.schema.json"))["properties"]["record"]["const"]
        _, section = manual_record_words()
        page = int(re.search(r"\nis (\d+), and a change to either raises it", section).group(1))
        self.assertEqual((code, code), (schema, page))


if __name__ == "__main__":
    unittest.main()
