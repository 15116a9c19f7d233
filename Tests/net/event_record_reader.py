#!/usr/bin/env python3
"""Decodes one logged event record from a binary meta-stream file.

    event_record_reader.py file
        Prints, one per line:
            event <id> <max severity> <block bytes> <group count> <reserved>
            group <key as 16 hex digits> <value count>
            value <type> <payload> <severity>
        Payloads: a Symbol as 16 hex digits, an integer in decimal, a double
        with repr(); a value of another type has none and prints "-".
        Exits with 1 when the block length or the section size disagrees
        with what the record holds.
"""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    _magic, first, _second, _third, table = struct.unpack_from("<5I", data, 0)
    start = 20 + 12 * table
    section = data[start:start + first]
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from("<" + fmt, section, at)
        at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    event_id, max_severity = take("Ii")
    block_start = at
    block_bytes = take("I")
    group_count, reserved = take("II")
    print(f"event {event_id} {max_severity} {block_bytes} {group_count} {reserved}")
    groups = []
    for _ in range(group_count):
        key, count = take("QI")
        types = [take("B") for _ in range(count)]
        groups.append((key, types))
    for key, types in groups:
        print(f"group {key:016x} {len(types)}")
        for value_type in types:
            if value_type == 0:
                payload = f"{take('Q'):016x}"
            elif value_type == 1:
                payload = str(take("q"))
            elif value_type == 2:
                payload = repr(take("d"))
            else:
                payload = "-"
            severity = take("b")
            print(f"value {value_type} {payload} {severity}")
    if at - block_start != block_bytes or at != len(section):
        print(f"length {at - block_start} of block {block_bytes}, section {len(section)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
