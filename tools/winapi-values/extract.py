#!/usr/bin/env python3
"""Reads the list of Windows values out of the Windows build of winapi_values (a PE file that this
machine cannot run): the program keeps its text, built at compile time, between two markers."""
import sys

BEGIN, END = b"@@winapi-values\n", b"@@end\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: extract.py <winapi_values.exe> <output.txt>")
    data = open(sys.argv[1], "rb").read()
    begin = data.find(BEGIN)
    end = data.find(END, begin)
    if begin < 0 or end < 0:
        sys.exit(f"{sys.argv[1]}: no list of values")
    with open(sys.argv[2], "wb") as out:
        out.write(data[begin:end + len(END)])


if __name__ == "__main__":
    main()
