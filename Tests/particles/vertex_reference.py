#!/usr/bin/env python3
"""Reference values for the particle buckets' vertex stream.

    vertex_reference.py hashes
        One line per variant 0..7 and form (instanced, four-corner): the
        vertex declaration's element words and their FNV-1 word hash.
    vertex_reference.py samples case.json
        For each particle of the case, the words an odd (sampling) variant
        writes from its property samples: position 0-2, corner matrix 4-7,
        then the colour bytes red, green, blue, alpha.
"""
import json
import math
import sys

import numpy as np

FLOAT4, FLOAT2, UBYTE4N = 3, 1, 25
POSITION, NORMAL, TANGENT, COLOR, TEXCOORD = 0, 1, 2, 5, 6


def elements(variant, four_corner):
    out = [(FLOAT4, POSITION, 0), (FLOAT4, TANGENT, 0), (FLOAT4, COLOR, 1), (UBYTE4N, COLOR, 0)]
    if variant & 2:
        out.append((FLOAT4, NORMAL, 0))
    if variant & 4:
        out.append((FLOAT4, NORMAL, 1))
    if four_corner:
        out.append((FLOAT2, TEXCOORD, 0))
    return out


def fnv_words(words):
    h = 0x811C9DC5
    for w in words:
        h = ((h * 16777619) & 0xFFFFFFFF) ^ w
    return h


def hashes():
    for variant in range(8):
        for four_corner in (0, 1):
            words = [w for e in elements(variant, four_corner) for w in e]
            print(variant, four_corner, len(words) // 3, fnv_words(words))


def sample(table, x):
    f32 = np.float32
    n = len(table)
    x = max(x, f32(0))
    whole = math.floor(x)
    if whole >= n - 1:
        return table[n - 1]
    i = int(whole)
    frac = f32(x - f32(whole))
    return table[i] + (table[i + 1] - table[i]) * frac


def samples(path):
    f32 = np.float32
    with open(path) as source:
        case = json.load(source)
    table = np.array(case["samples"], dtype=np.float32)
    for p in case["particles"]:
        x = f32(f32(len(table)) * f32(p["age"])) / f32(p["lifetime"])
        s = sample(table, x)
        sx, sy = p["size"]
        if p["facing"]:
            theta = p["geometryRotation"]
            c, n = math.cos(theta), math.sin(theta)
            r = [sx * c, sy * n, sx * n, -sy * c]
        else:
            theta = p["rotation"] + p["geometryRotation"]
            c, n = math.cos(theta), math.sin(theta)
            r = [sx * c, -sy * n, sx * n, sy * c]
        m = s[4:8]
        matrix = [r[0] * m[0] + r[1] * m[2], r[0] * m[1] + r[1] * m[3],
                  r[2] * m[0] + r[3] * m[2], r[2] * m[1] + r[3] * m[3]]
        position = [p["position"][k] + s[k] for k in range(3)]
        colour = [f32(f32(p["tint"][k]) * f32(p["color"][k])) for k in range(4)]
        colour = [f32(colour[k] * s[8 + k]) for k in range(4)]
        packed = [int(min(max(float(v), 0.0), 1.0) * 255.0) for v in colour]
        print(" ".join("%.9g" % v for v in position + matrix) + " " + " ".join(str(b) for b in packed))


if __name__ == "__main__":
    if sys.argv[1] == "hashes":
        hashes()
    else:
        samples(sys.argv[2])
