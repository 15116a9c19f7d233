#!/usr/bin/env python3
"""The render-state layout hash, for K3RenderStateBlockTest.cpp.

FNV-1 (32-bit: multiply by 16777619, then XOR the byte) over the 29 field
widths of the render-state block in field order, each width fed as a
32-bit value high byte first, starting from the FNV offset basis. Prints
the hash and the packed default words, which the test expects.
"""

import struct

OFFSET_BASIS = 0x811C9DC5
PRIME = 16777619

# Field widths in field order: slope bias, depth test, depth write, depth
# compare, cull mode, cull flip, alpha test, alpha compare, alpha reference,
# blending, blend op, source, destination, colour write, separate alpha,
# alpha op, alpha source, alpha destination, stencil on, stencil fail,
# depth fail, pass, stencil compare, reference, read mask, write mask,
# fill mode, depth bounds, small bias.
WIDTHS = [1, 1, 1, 3, 2, 1, 1, 3, 8, 1, 3, 4, 4, 4, 1,
          3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8, 2, 1, 1]

# Fields whose default is not 0: depth compare less-or-equal, clockwise
# culling, source factor one, all colour channels.
DEFAULTS = {3: 3, 4: 1, 11: 1, 13: 15}


def fnv1(data: bytes, value: int) -> int:
    for byte in data:
        value = ((value * PRIME) & 0xFFFFFFFF) ^ byte
    return value


def layout_hash() -> int:
    return fnv1(b"".join(struct.pack(">I", w) for w in WIDTHS), OFFSET_BASIS)


def default_words() -> list:
    words = [0, 0, 0]
    word = bit = 0
    for field, width in enumerate(WIDTHS):
        if bit + width > 32:
            word, bit = word + 1, 0
        words[word] |= DEFAULTS.get(field, 0) << bit
        bit += width
    return words


if __name__ == "__main__":
    # Check value of the hash: FNV-1 32 of "a" is 0x050C5D7E.
    assert fnv1(b"a", OFFSET_BASIS) == 0x050C5D7E
    assert len(WIDTHS) == 29
    print(f"layout hash 0x{layout_hash():08X}")
    print("default words " + ", ".join(f"0x{w:08X}" for w in default_words()))
