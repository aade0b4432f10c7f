#!/usr/bin/env python3
"""Compares the Windows values and layouts the deliverables use as the platform layer's headers give
them (the output of winapi_values built here) with what another set of Windows headers gives them
(the list read out of the mingw-w64 build). Every difference fails, except those listed, with the
reason, in the accepted file (one line each: the entry's name, then "#" and why). Exit code 77 (a
skipped test) when the other list has not been built."""
import os
import subprocess
import sys


def entries(text):
    result = {}
    for line in text.splitlines():
        if not line or line.startswith("@@"):
            continue
        name, _, value = line.partition(" ")
        result[name] = value
    return result


def accepted(path):
    names = set()
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if line:
            names.add(line)
    return names


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: compare.py <winapi_values program> <windows list> <accepted>")
    program, windows_list, accepted_path = sys.argv[1:]
    if not os.path.exists(windows_list):
        print(f"{windows_list} is missing (build the preset mingw first): skipped")
        sys.exit(77)
    ours = entries(subprocess.run([program], check=True, capture_output=True, text=True).stdout)
    theirs = entries(open(windows_list, encoding="utf-8").read())
    allowed = accepted(accepted_path)
    failures = []
    for name in sorted(set(ours) | set(theirs)):
        a, b = ours.get(name, "(missing)"), theirs.get(name, "(missing)")
        if a != b and name not in allowed:
            failures.append(f"{name}: platform {a} | Windows headers {b}")
    stale = sorted(n for n in allowed if ours.get(n) == theirs.get(n))
    for name in stale:
        failures.append(f"{name}: listed as accepted but no longer differs")
    print(f"{len(ours)} entries compared")
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
