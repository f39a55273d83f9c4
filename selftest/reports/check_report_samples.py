#!/usr/bin/env python3
"""Reads the report samples back with real parsers: every JSON line with the json module
(members exactly as expected, in order), every JUnit document with xmllint against the
schema and with ElementTree (entries, attributes and text as expected).

Usage: check_report_samples.py SAMPLES_DIR [--xmllint PATH] [--schema XSD]
"""
import argparse
import json
import pathlib
import subprocess
import sys
import xml.etree.ElementTree as ET

FAILURES = []


def fail(where, what):
    FAILURES.append(f"{where}: {what}")


def seen_by_reader(captured: bytes) -> str:
    """Captured bytes as a reader finds them: decoded as UTF-8 with replacement."""
    return captured.decode("utf-8", "replace")


def expected_value(kind, text):
    if kind == "s":
        return bytes.fromhex(text).decode("utf-8")
    if kind == "u":
        return seen_by_reader(bytes.fromhex(text))
    if kind == "i":
        return int(text)
    if kind == "f":
        return float(text)
    if kind == "b":
        return text == "true"
    raise ValueError(kind)


def check_json(jsonl: pathlib.Path):
    lines = jsonl.read_bytes().split(b"\n")
    if lines[-1] != b"":
        fail(jsonl.name, "does not end with a line feed")
    lines = lines[:-1]
    expectations = jsonl.with_suffix(".expect").read_text().splitlines()
    if len(lines) != len(expectations):
        fail(jsonl.name, f"{len(lines)} lines, expected {len(expectations)}")
    for number, (line, expected) in enumerate(zip(lines, expectations), 1):
        where = f"{jsonl.name}:{number}"
        try:
            members = json.loads(line.decode("utf-8"), object_pairs_hook=list)
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            fail(where, f"not JSON ({error}): {line[:200]!r}")
            continue
        wanted = []
        for token in expected.split("\t"):
            key, kind, text = token.split(":", 2)
            wanted.append((key, expected_value(kind, text), kind))
        got_keys = [k for k, _ in members]
        want_keys = [k for k, _, _ in wanted]
        if got_keys != want_keys:
            fail(where, f"members {got_keys}, expected {want_keys}")
            continue
        for (key, got), (_, want, kind) in zip(members, wanted):
            # Numbers must be JSON numbers of the right sort, strings strings, and so on.
            types = {"s": str, "u": str, "i": int, "f": (int, float), "b": bool}[kind]
            if not isinstance(got, types) or (kind == "i" and isinstance(got, bool)):
                fail(where, f"{key} is {type(got).__name__}: {got!r}")
            elif got != want:
                fail(where, f"{key} is {got!r}, expected {want!r}")


def xml_visible(text: str, attribute: bool) -> str:
    """What an XML reader gets back for written text: characters XML cannot carry were
    replaced; character data keeps its carriage returns (written as references), while
    inside an attribute tab and carriage return arrive as spaces (a line feed written as a
    reference stays)."""
    out = []
    for ch in text:
        code = ord(ch)
        if (code < 0x20 and ch not in "\t\n\r") or code in (0xFFFE, 0xFFFF):
            ch = "\ufffd"
        elif ch in "\t\r" and attribute:
            ch = " "
        out.append(ch)
    return "".join(out)


def check_junit(document: pathlib.Path, xmllint, schema):
    raw = document.read_bytes()
    if raw.count(b"\n") != 1 or not raw.endswith(b"</testsuites>\n"):
        fail(document.name, "is not a single line ending with </testsuites> and a line feed")
    if not raw.startswith(b'<?xml version="1.0" encoding="UTF-8"?><testsuites>'):
        fail(document.name, "does not start with the declaration and <testsuites>")
    if xmllint:
        command = [xmllint, "--noout"] + (["--schema", schema] if schema else []) + [str(document)]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            fail(document.name, f"xmllint: {result.stderr.strip()[:2000]}")
    try:
        root = ET.fromstring(raw)
    except ET.ParseError as error:
        fail(document.name, f"not XML: {error}")
        return

    lines = document.with_suffix(".expect").read_text().splitlines()
    _, failures, tests, skipped = lines[0].split("\t")
    suites = list(root)
    if root.tag != "testsuites" or len(suites) != 1 or suites[0].tag != "testsuite":
        fail(document.name, "expected one testsuite inside testsuites")
        return
    testsuite = suites[0]
    want_suite = {"name": "test", "package": "test", "id": "0", "errors": "0",
                  "failures": failures, "tests": tests, "skipped": skipped}
    if testsuite.attrib != want_suite:
        fail(document.name, f"testsuite attributes {testsuite.attrib}, expected {want_suite}")
    children = list(testsuite)
    if [c.tag for c in children[-2:]] != ["system-out", "system-err"] or any(
            c.text or len(c) for c in children[-2:]):
        fail(document.name, "does not end with empty system-out and system-err")
    cases = children[:-2]
    expected_cases = [line.split("\t") for line in lines[1:]]
    if len(cases) != len(expected_cases):
        fail(document.name, f"{len(cases)} testcase entries, expected {len(expected_cases)}")
    for number, (case, want) in enumerate(zip(cases, expected_cases), 1):
        where = f"{document.name} testcase {number}"
        _, classname, name, time, failure_type, message, output = want
        if case.tag != "testcase" or set(case.attrib) != {"classname", "name", "time"}:
            fail(where, f"is <{case.tag} {case.attrib}>")
            continue
        if case.get("classname") != classname or case.get("name") != name:
            fail(where, f"names {case.attrib}, expected {classname} {name}")
        if float(case.get("time")) != float(time):
            fail(where, f"time {case.get('time')}, expected {time}")
        inner = list(case)
        want_tags = ([] if failure_type == "-" else ["failure"]) + (
            [] if output == "-" else ["system-out"])
        if [c.tag for c in inner] != want_tags:
            fail(where, f"holds {[c.tag for c in inner]}, expected {want_tags}")
            continue
        if failure_type != "-":
            failure = inner[0]
            want_attrib = {"type": failure_type}
            if message != "-":
                want_attrib["message"] = xml_visible(seen_by_reader(bytes.fromhex(message)), True)
            if failure.attrib != want_attrib:
                fail(where, f"failure {failure.attrib!r}, expected {want_attrib!r}")
        if output != "-":
            text = inner[-1].text or ""
            want_text = xml_visible(seen_by_reader(bytes.fromhex(output)), False)
            if text != want_text:
                fail(where, f"system-out {text!r}, expected {want_text!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("samples")
    parser.add_argument("--xmllint")
    parser.add_argument("--schema")
    args = parser.parse_args()
    samples = pathlib.Path(args.samples)
    jsonl = sorted(samples.glob("*.jsonl"))
    documents = sorted(samples.glob("junit_*.xml"))
    if not jsonl or not documents:
        print(f"no samples in {samples}", file=sys.stderr)
        return 1
    for path in jsonl:
        check_json(path)
    for path in documents:
        check_junit(path, args.xmllint, args.schema)
    for failure in FAILURES:
        print(failure, file=sys.stderr)
    print(f"checked {len(jsonl)} JSON streams and {len(documents)} JUnit documents: "
          f"{len(FAILURES)} problems")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
