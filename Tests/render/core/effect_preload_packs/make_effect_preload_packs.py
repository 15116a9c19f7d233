#!/usr/bin/env python3
"""Writes the effect preload pack fixtures of the preload recorder tests.

Written apart from the engine (struct only), so the tests check the engine's
writer and reader against an independent one. Also writes saved inputs of
the preload pack fuzzer that name variants the effect pack fixtures hold, so
that its runs reach the effect cache. Run from this folder:
    python3 make_effect_preload_packs.py
Little-endian, no padding: u32 magic 0x87E10AD1, u32 entry count, then per
entry i32 effect kind, u32 feature set low word, u32 high word, i32 blend
mode (-1 none), f32 seconds since the first use; entries sorted by time.
"""
import struct

MAGIC = 0x87E10AD1
DYNAMIC_SHIFT = 31      # dynamic feature k is feature set bit 31 + k

MESH, SCENE_SIMPLE, SCENE_TEXT = 0, 3, 45
SCENE_SIMPLE_TEXTURE, FX_COPY, SCENE_SIMPLE_TEXTURE_ALPHA_ONLY = 4, 35, 46
VERTEX_COLOR = 1 << 5          # static
VAR_CLIP_PLANE = 1 << 8        # dynamic
VAR_ALPHA = 1 << 10            # dynamic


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

# Variants of the effect pack fixture fx_a recorded over 0.6 seconds, for
# the tests of scheduling: each is due its time (plus the load's offset)
# after the load. fx_a's fourth program, FX_Null, is not listed.
DIFFUSE_LIGHT = 1 << 0         # dynamic
TIMED = [
    (SCENE_SIMPLE, 0, 0, -1, 0.0),
    (MESH, 0, DIFFUSE_LIGHT, -1, 0.3),
    (MESH, 0, 0, -1, 0.6),
]

FILES = {
    "empty.k3fxpreloadpack": pack([]),
    "recorded.k3fxpreloadpack": pack(RECORDED),
    "timed.k3fxpreloadpack": pack(TIMED),
}

# Variants of the effect pack fixtures (fx_simple, fx_text, fx_b), with and
# without blend modes that add dynamic features, and one no pack holds.
FUZZ_INPUTS = {
    "fixture_simple_variants": pack([
        (SCENE_SIMPLE, 0, 0, -1, 0.0),
        (SCENE_SIMPLE, VERTEX_COLOR, VAR_ALPHA | VAR_CLIP_PLANE, -1, 0.25),
        (SCENE_SIMPLE_TEXTURE, 0, VAR_ALPHA, -1, 0.5),
        (SCENE_SIMPLE, VERTEX_COLOR, 0, 1, 1.0),
    ]),
    "fixture_text_variants": pack([
        (SCENE_TEXT, VERTEX_COLOR, VAR_ALPHA, -1, 0.0),
        (SCENE_SIMPLE_TEXTURE_ALPHA_ONLY, VERTEX_COLOR, VAR_ALPHA, -1, 0.5),
        (FX_COPY, 0, 0, -1, 1.0),
        (SCENE_SIMPLE_TEXTURE, VERTEX_COLOR, 0, 2, 1.5),
        (64, 0, 0, -1, 2.0),
    ]),
}

if __name__ == "__main__":
    for name, data in FUZZ_INPUTS.items():
        with open("../fuzz_inputs/effect_preload_pack/" + name, "wb") as out:
            out.write(data)
    with open("packs.txt", "w") as listing:
        for name, data in sorted(FILES.items()):
            with open(name, "wb") as out:
                out.write(data)
            listing.write("%s %d %s\n" % (name, len(data), data.hex()))
