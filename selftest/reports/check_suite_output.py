#!/usr/bin/env python3
"""Runs the suite executable in the modes that start no case (listing, and --bench, which
reports every case ignored) with the JSON and JUnit formats, and reads what it prints with
real parsers: json for the event lines, xmllint against the JUnit schema and ElementTree.

Usage: check_suite_output.py --xmllint PATH --schema XSD -- [EMULATOR...] SUITE_EXECUTABLE
"""
import argparse
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def run(command, *args):
    env = dict(os.environ, SUITE_UNSTABLE_OVERRIDE="1")
    result = subprocess.run(command + ["-Z", "unstable-options", *args], env=env,
                            capture_output=True)
    check(result.returncode == 0, f"{args}: exit status {result.returncode}: {result.stderr!r}")
    return result.stdout


def events(output, args):
    """Every line parsed as JSON, as lists of (member, value) pairs in written order."""
    check(output.endswith(b"\n"), f"{args}: output does not end with a line feed")
    parsed = []
    for line in output.decode("utf-8").splitlines():
        try:
            parsed.append(json.loads(line, object_pairs_hook=list))
        except json.JSONDecodeError as error:
            check(False, f"{args}: not JSON ({error}): {line!r}")
    return parsed


def keys(event):
    return [k for k, _ in event]


def check_json_listing(command, names):
    args = ("--list", "--format", "json")
    lines = events(run(command, *args), args)
    check(len(lines) == len(names) + 2, f"{args}: {len(lines)} lines for {len(names)} cases")
    check(lines[0] == [("type", "suite"), ("event", "discovery")], f"{args}: first {lines[0]}")
    for name, event in zip(names, lines[1:-1]):
        data = dict(event)
        check(keys(event) == ["type", "event", "name", "ignore", "ignore_message",
                              "source_path", "start_line", "start_col", "end_line", "end_col"],
              f"{args}: members {keys(event)}")
        check(data.get("name") == name and data.get("type") == "test"
              and data.get("event") == "discovered" and data.get("ignore") is False
              and data.get("ignore_message") == "", f"{args}: {event}")
        path = data.get("source_path", "")
        check(path.replace("\\", "/") == "tests/native_zarn.cpp", f"{args}: source_path {path!r}")
        check(data.get("end_col", 0) - data.get("start_col", 0) == len(name)
              and data.get("start_line") == data.get("end_line"), f"{args}: positions {event}")
    n = len(names)
    check(lines[-1] == [("type", "suite"), ("event", "completed"), ("tests", n),
                        ("benchmarks", 0), ("total", n), ("ignored", 0)],
          f"{args}: last {lines[-1]}")


def check_json_ignored_run(command, names):
    args = ("--format", "json", "--bench", "--test-threads", "1")
    lines = events(run(command, *args), args)
    n = len(names)
    check(len(lines) == 2 * n + 2, f"{args}: {len(lines)} lines")
    check(lines[0] == [("type", "suite"), ("event", "started"), ("test_count", n)],
          f"{args}: first {lines[0]}")
    for k, name in enumerate(names):
        started, finished = lines[1 + 2 * k], lines[2 + 2 * k]
        check(started == [("type", "test"), ("event", "started"), ("name", name)],
              f"{args}: {started}")
        check(finished == [("type", "test"), ("name", name), ("event", "ignored")],
              f"{args}: {finished}")
    last = lines[-1]
    check(keys(last) == ["type", "event", "passed", "failed", "ignored", "measured",
                         "filtered_out", "exec_time"], f"{args}: members {keys(last)}")
    check(dict(last).get("event") == "ok" and dict(last).get("ignored") == n
          and isinstance(dict(last).get("exec_time"), (int, float)), f"{args}: last {last}")


def check_junit_ignored_run(command, names, xmllint, schema):
    args = ("--format", "junit", "--bench", "--skip", names[0])
    output = run(command, *args)
    check(output.count(b"\n") == 1 and output.endswith(b"\n"), f"{args}: not a single line")
    result = subprocess.run([xmllint, "--noout", "--schema", schema, "-"], input=output,
                            capture_output=True)
    check(result.returncode == 0, f"{args}: xmllint: {result.stderr!r}")
    suite = ET.fromstring(output).find("testsuite")
    if check(suite is not None, f"{args}: no testsuite"):
        check(suite.get("tests") == str(len(names) - 1)
              and suite.get("skipped") == str(len(names) - 1) and suite.get("failures") == "0",
              f"{args}: testsuite {suite.attrib}")
        check(suite.find("testcase") is None, f"{args}: ignored cases have entries")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xmllint", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    listing = subprocess.run(args.command + ["--list", "-q"], capture_output=True, check=True)
    names = [line[: -len(": test")] for line in listing.stdout.decode().splitlines()]
    if not names:
        print("the suite lists no cases", file=sys.stderr)
        return 1
    check_json_listing(args.command, names)
    check_json_ignored_run(args.command, names)
    check_junit_ignored_run(args.command, names, args.xmllint, args.schema)
    for failure in FAILURES:
        print(failure, file=sys.stderr)
    print(f"{len(FAILURES)} problems")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
