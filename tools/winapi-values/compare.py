#!/usr/bin/env python3
"""Compares the Windows values and layouts the deliverables use as the platform layer's headers give
them (the output of each values program built here) with what another set of Windows headers gives
them (the list read out of the same program's mingw-w64 build). Every difference fails, except those
listed, with the reason, in the accepted file (one line each: the entry's name, then "#" and why).
Exit code 77 (a skipped test) when none of the other lists has been built."""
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


def differences(program, windows_list):
    ours = entries(subprocess.run([program], check=True, capture_output=True, text=True).stdout)
    theirs = entries(open(windows_list, encoding="utf-8").read())
    print(f"{os.path.basename(program)}: {len(ours)} entries compared")
    return {name: (ours.get(name, "(missing)"), theirs.get(name, "(missing)"))
            for name in set(ours) | set(theirs) if ours.get(name) != theirs.get(name)}


def main():
    if len(sys.argv) < 4 or len(sys.argv) % 2 != 0:
        sys.exit("usage: compare.py <accepted> <values program> <windows list> ...")
    accepted_path, pairs = sys.argv[1], list(zip(sys.argv[2::2], sys.argv[3::2]))
    missing = [windows_list for _, windows_list in pairs if not os.path.exists(windows_list)]
    if len(missing) == len(pairs):
        print("the Windows lists are missing (build the preset mingw first): skipped")
        sys.exit(77)
    if missing:
        sys.exit("missing (build the preset mingw again): " + ", ".join(missing))
    allowed = accepted(accepted_path)
    found = {}
    for program, windows_list in pairs:
        found.update(differences(program, windows_list))
    failures = [f"{name}: platform {a} | Windows headers {b}"
                for name, (a, b) in sorted(found.items()) if name not in allowed]
    failures += [f"{name}: listed as accepted but no longer differs"
                 for name in sorted(allowed - set(found))]
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
