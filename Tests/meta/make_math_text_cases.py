#!/usr/bin/env python3
# Writes MathTextCases.h: random single-precision triples with the text that
# C's printf("%f,%f,%f") gives for them (Python's "%f" formats the same way),
# for the Vector3 text test. Run from this folder after changing the seed or
# the count; the output is checked in.
import random
import struct

SEED = 62
COUNT = 24


def as_float(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def bits(value):
    return struct.unpack('<I', struct.pack('<f', value))[0]


def pick(rng):
    kind = rng.randrange(4)
    if kind == 0:
        return rng.uniform(-1.0, 1.0)
    if kind == 1:
        return rng.uniform(-1e4, 1e4)
    if kind == 2:
        return rng.uniform(-1e-6, 1e-6)   # rounds to 0.000000 or -0.000000
    return rng.choice([-1.0, 1.0]) * 10.0 ** rng.uniform(5, 20)


def main():
    rng = random.Random(SEED)
    triples = [[as_float(pick(rng)) for _ in range(3)] for _ in range(COUNT)]
    triples.append([as_float(3.4028234663852886e38), -0.0, 0.5000005])
    lines = [
        '#pragma once',
        '',
        '// Written by make_math_text_cases.py: float bit patterns and their text.',
        '',
        '#include <cstdint>',
        '',
        'struct MathTextCase {',
        '    uint32_t x, y, z;',
        '    const char* text;',
        '};',
        '',
        'inline constexpr MathTextCase kMathTextCases[] = {',
    ]
    for x, y, z in triples:
        text = '%f,%f,%f' % (x, y, z)
        lines.append('    {0x%08X, 0x%08X, 0x%08X, "%s"},' % (bits(x), bits(y), bits(z), text))
    lines.append('};')
    with open('MathTextCases.h', 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
