#!/usr/bin/env python3
"""Expected play orders of shuffled dialog sequences.

Writes DlgSequenceShuffleOrders.inc beside this script: one row per case of
(seed, middle element count, cycles, play order). The sequence of each case
loops and holds, in child order, "first" (played first), "m1".."mN" (the
shuffled middle, one play each) and "last" (played last). The generator is
seeded as RandomSeed(seed) seeds it; each cycle's middle part is drawn
index = r % remaining and taken out of the remaining list, and a cycle never
starts its middle part with the element that ended the previous one while
at least two remain to choose from.
"""

import os

MASK = 0xFFFFFFFF


class XorShift128:
    def __init__(self, seed):
        # Seeding with (a, 0, 0, 0): y = a*a, z = a*y, w = a*z, wrapping.
        self.x = seed & MASK
        self.y = (self.x * self.x) & MASK
        self.z = (self.x * self.y) & MASK
        self.w = (self.x * self.z) & MASK

    def next(self):
        t = (self.x ^ (self.x << 11)) & MASK
        self.x, self.y, self.z = self.y, self.z, self.w
        self.w = (self.w ^ (self.w >> 19) ^ t ^ (t >> 8)) & MASK
        return self.w


def shuffle(middle, previous_last, rng):
    remaining = list(middle)
    avoid = len(remaining) >= 2 and previous_last is not None
    out = []
    redraws = 0
    while remaining:
        index = rng.next() % len(remaining)
        if avoid and not out and remaining[index] == previous_last:
            redraws += 1
            continue
        out.append(remaining.pop(index))
    return out, redraws


def play_order(seed, count, cycles):
    rng = XorShift128(seed)
    middle = ["m%d" % (i + 1) for i in range(count)]
    previous_last = None
    order = []
    redraws = 0
    for _ in range(cycles):
        shuffled, hit = shuffle(middle, previous_last, rng)
        redraws += hit
        previous_last = shuffled[-1]
        order += ["first"] + shuffled + ["last"]
    return order, redraws


CASES = [
    (1, 2, 6),
    (28, 2, 6),
    (42, 3, 4),
    (1234, 3, 4),
    (99991, 5, 3),
    (20261218, 6, 3),
]


def main():
    rows = []
    total_redraws = 0
    for seed, count, cycles in CASES:
        order, redraws = play_order(seed, count, cycles)
        total_redraws += redraws
        rows.append('{%du, %d, %d, "%s"},' % (seed, count, cycles, " ".join(order)))
    # The table must exercise the rule against repeating the previous end.
    assert total_redraws > 0, "no case redraws the element that ended a cycle"
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "DlgSequenceShuffleOrders.inc")
    with open(path, "w") as out:
        out.write("// Written by sequence_shuffle_orders.py; run it again instead of editing.\n")
        out.write("// {seed, middle elements, cycles, play order}\n")
        for row in rows:
            out.write(row + "\n")
    print("%d rows, %d redraws" % (len(rows), total_redraws))


if __name__ == "__main__":
    main()
