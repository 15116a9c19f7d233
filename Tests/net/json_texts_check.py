"""Checks JSON texts, one a line, with Python's own reader.

The first line must be the string 'a"b' + newline + 'c'. Prints the number of
texts read; any text that does not load is an error.
"""

import json
import sys


def main(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, 1):
        try:
            value = json.loads(line.decode("utf-8"))
        except ValueError as error:
            print("line %d: %s: %r" % (number, error, line))
            return 1
        if number == 1 and value != 'a"b\nc':
            print("line 1 reads as %r" % (value,))
            return 1
    print(len(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
