"""Prints what Python's own JSON reader finds in a credentials upload body.

The body is one JSON object of named documents. For each member of each
document one line "<document>.<member>=<value>" is printed, in body order;
a document that is not an object prints "<document> (not an object)".
"""

import json
import sys


def main(path):
    with open(path, "rb") as f:
        body = json.loads(f.read().decode("utf-8"))
    for name, document in body.items():
        if not isinstance(document, dict):
            print("%s (not an object)" % name)
            continue
        for member, value in document.items():
            print("%s.%s=%s" % (name, member, value))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
