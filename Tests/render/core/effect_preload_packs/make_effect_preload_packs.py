#!/usr/bin/env python3
"""Writes the effect preload pack fixtures of the preload recorder tests.

Written apart from the engine (struct only), so the tests check the engine's
writer and reader against an independent one. Run from this folder:
    python3 make_effect_preload_packs.py
Little-endian, no padding: u32 magic 0x87E10AD1, u32 entry count, then per
entry i32 effect kind, u32 feature set low word, u32 high word, i32 blend
mode (-1 none), f32 seconds since the first use; entries sorted by time.
"""
import struct

MAGIC = 0x87E10AD1
DYNAMIC_SHIFT = 31      # dynamic feature k is feature set bit 31 + k

MESH, SCENE_SIMPLE, SCENE_TEXT = 0, 3, 45


def features(static_mask, dynamic_mask):
    return static_mask | (dynamic_mask << DYNAMIC_SHIFT)


def pack(entries):
    out = struct.pack("<II", MAGIC, len(entries))
    for kind, static_mask, dynamic_mask, blend, time in entries:
        bits = features(static_mask, dynamic_mask)
        out += struct.pack("<iIIif", kind, bits & 0xFFFFFFFF, bits >> 32, blend, time)
    return out


# The recording of the tests: (kind, static mask, dynamic mask, blend mode,
# seconds since the first use), in the order they are stored.
RECORDED = [
    (MESH, 0x5, 0x3, -1, 0.0),            # first use: time 0
    (MESH, 0x5, 0x3, 4, 0.5),             # same variant, another blend mode
    (SCENE_TEXT, 0x40000000, 0x20000, 1, 1.0),
    (SCENE_SIMPLE, 0x0, 0x800, 2, 2.0),   # MESH_BRUSH (dynamic bit 11)
]

FILES = {
    "empty.k3fxpreloadpack": pack([]),
    "recorded.k3fxpreloadpack": pack(RECORDED),
}

if __name__ == "__main__":
    with open("packs.txt", "w") as listing:
        for name, data in sorted(FILES.items()):
            with open(name, "wb") as out:
                out.write(data)
            listing.write("%s %d %s\n" % (name, len(data), data.hex()))
