#!/usr/bin/env python3
"""Writes the effect-pack fixtures of the effect cache tests, and the saved
inputs of the effect-pack fuzzer that the reader must refuse whole.

Written apart from the engine (struct and zlib only), so the tests check the
engine's reader against an independent writer. Run from this folder:
    python3 make_effect_packs.py
Every number is little-endian. A pack is a container: "NCQB" + u64 payload
size + payload (plain), or "ZCQB" + u32 chunk size + u32 chunk count +
(count + 1) u64 absolute chunk offsets + raw-deflate chunks (compressed; a
chunk that does not shrink is stored as it is, padded to the chunk size).
"""
import struct
import zlib

PACK_MAGIC = 0x844FF3C8
VERTEX, PIXEL = 0, 1
DYNAMIC_SHIFT = 31                  # feature bits 31 and up are dynamic
VAR_DIFFUSE_LIGHT = 1 << DYNAMIC_SHIFT

MESH, SCENE_SIMPLE, FX_NULL, FX_COPY, SCENE_TEXT = 0, 3, 34, 35, 45
SCENE_SIMPLE_TEXTURE_ALPHA_ONLY = 46
SCENE_SIMPLE_TEXTURE = 4
VERTEX_COLOR = 1 << 5
VAR_CLIP_PLANE = 1 << (DYNAMIC_SHIFT + 8)
VAR_ALPHA = 1 << (DYNAMIC_SHIFT + 10)


def simple_vertex_record(transform_register):
    return b"SIMPLE-SHADER\0\0\0" + struct.pack("<III", 1, 1, transform_register)


# Version 2: the world placement's rows come first, from their own registers.
def placed_vertex_record(transform_register, world_register):
    return b"SIMPLE-SHADER\0\0\0" + struct.pack("<IIII", 2, 1, transform_register, world_register)


def simple_pixel_record(colour_source, register=0):
    return b"SIMPLE-SHADER\0\0\0" + struct.pack("<IIII", 1, 2, colour_source, register)


def blob(kind, bindings, bytecode, input_mask=1):
    out = struct.pack("<III", 0x00C0FFEE, len(bindings), len(bytecode))
    if kind == VERTEX:
        out += struct.pack("<Q", input_mask)
    for binding in bindings:
        out += struct.pack("<III", *binding)
    return out + bytecode


def parameter_set(bindings):
    words = [0, 0, 0]
    for parameter, _, _ in bindings:
        words[parameter // 32] |= 1 << (parameter % 32)
    return words


class Shader:
    def __init__(self, kind, bindings, bytecode):
        self.kind = kind
        self.bindings = bindings
        self.blob = blob(kind, bindings, bytecode)


class Program:
    def __init__(self, effect, features, technique, passes, overrides=(), extra=0):
        self.effect = effect
        self.features = features
        self.technique = technique
        self.passes = passes          # (values[3], mask[3], vertex index, pixel index)
        self.overrides = overrides    # (sampler index, value, mask)
        self.extra = extra


def pack(shaders, programs, version=1):
    programs_bytes = b""
    for program in programs:
        programs_bytes += struct.pack("<iQQIII", program.effect, program.features, program.extra,
                                      program.technique, len(program.passes), len(program.overrides))
        for override in program.overrides:
            programs_bytes += struct.pack("<III", *override)
        for values, mask, vertex, pixel in program.passes:
            programs_bytes += struct.pack("<IIIIIIii", *values, *mask, vertex, pixel)
    data_offset = 20 + 24 * len(shaders) + len(programs_bytes)
    table = b""
    blobs = b""
    for shader in shaders:
        offset = data_offset + len(blobs)
        # Size before offset, as the packs store them.
        table += struct.pack("<IIIIII", shader.kind, *parameter_set(shader.bindings), len(shader.blob), offset)
        blobs += shader.blob
    header = struct.pack("<IIIII", PACK_MAGIC, version, len(programs), len(shaders), data_offset)
    return header + table + programs_bytes + blobs


def plain_container(payload):
    return b"NCQB" + struct.pack("<Q", len(payload)) + payload


def compressed_container(payload, chunk_size=256):
    count = (len(payload) + chunk_size - 1) // chunk_size
    payload = payload + b"\0" * (count * chunk_size - len(payload))
    chunks = []
    for i in range(count):
        raw = payload[i * chunk_size:(i + 1) * chunk_size]
        deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
        stored = deflater.compress(raw) + deflater.flush()
        chunks.append(stored if len(stored) < chunk_size else raw)
    offset = 12 + 8 * (count + 1)
    offsets = [offset]
    for chunk in chunks:
        offset += len(chunk)
        offsets.append(offset)
    return (b"ZCQB" + struct.pack("<II", chunk_size, count) + struct.pack("<%dQ" % (count + 1), *offsets)
            + b"".join(chunks))


NO_STATE = ([0, 0, 0], [0, 0, 0])
WORLD = (3, 0, 4)          # a transform in c0..c3
TEXTURE = (16, 0, 1)       # the first object parameter at sampler 0
COLOUR = (7, 5, 1)         # a colour in c5

# Pack A: the main fixture, stored plain and compressed.
A_SHADERS = [
    Shader(VERTEX, [WORLD], simple_vertex_record(0)),
    Shader(PIXEL, [], simple_pixel_record(1)),
    Shader(PIXEL, [TEXTURE], simple_pixel_record(3)),
    Shader(PIXEL, [COLOUR], simple_pixel_record(2, 5)),
]
A_PROGRAMS = [
    Program(MESH, 0, 0, [(*NO_STATE, 0, 1)], overrides=[(2, 0x55, 0xFF)]),
    # Its second pass samples the first object parameter, whose sampler word
    # the override changes.
    Program(MESH, VAR_DIFFUSE_LIGHT, 0, [(*NO_STATE, 0, 1), ([1, 2, 3], [0xF, 0, 0xF0], 0, 2)],
            overrides=[(0, 0x0500, 0x0F00)]),
    Program(SCENE_SIMPLE, 0, 0, [([0x10, 0, 0], [0xFF, 0, 0], 0, 3)], overrides=[(0, 0x55, 0xFF)]),
    Program(FX_NULL, 0, 0, [(*NO_STATE, -1, 1)]),
    # Refused alone: its sampler override lies past the sampler table.
    Program(SCENE_TEXT, 0, 0, [(*NO_STATE, 0, 1)], overrides=[(60, 1, 1)]),
]

# Pack K: a skinned mesh program, for listings that pick names by pattern.
SKINNING_ON = 1 << 1
K_PROGRAMS = [Program(MESH, SKINNING_ON, 0, [(*NO_STATE, 0, 1)])]

# Pack B: SceneSimple again (two passes, to tell the copies apart) and FX_Copy.
B_SHADERS = [
    Shader(VERTEX, [WORLD], simple_vertex_record(0)),
    Shader(PIXEL, [TEXTURE], simple_pixel_record(3)),
]
B_PROGRAMS = [
    Program(SCENE_SIMPLE, 0, 0, [(*NO_STATE, 0, 1), (*NO_STATE, 0, 1)]),
    Program(FX_COPY, 0, 0, [(*NO_STATE, 0, 1)]),
]

# Pack R: one sound program among programs each refused for one reason.
R_SHADERS = [
    Shader(VERTEX, [WORLD], simple_vertex_record(0)),
    Shader(PIXEL, [], simple_pixel_record(1)),
]
R_PROGRAMS = [
    Program(SCENE_SIMPLE, 0, 0, [(*NO_STATE, 0, 1)] * 9),                 # more than 8 passes
    Program(SCENE_SIMPLE, VAR_DIFFUSE_LIGHT, 0, [(*NO_STATE, 0, 0)]),     # a vertex shader as pixel shader
    Program(SCENE_SIMPLE, 0, 0, [(*NO_STATE, 2, 1)]),                     # the entry whose blob runs past the end
    Program(64, 0, 0, [(*NO_STATE, 0, 1)]),                               # an unknown effect type
    Program(SCENE_SIMPLE, 0, 2, [(*NO_STATE, 0, 1)]),                     # an unknown technique
    Program(FX_COPY, 0, 0, [(*NO_STATE, 0, 1)] * 8),                      # sound: eight passes
]

# Pack S: the simple effects of immediate drawing, in the variants its
# draws ask for (blend modes "Normal" and "Alpha", vertex colour, clip plane).
S_SHADERS = [
    Shader(VERTEX, [WORLD], simple_vertex_record(0)),
    Shader(PIXEL, [COLOUR], simple_pixel_record(2, 5)),
    Shader(PIXEL, [TEXTURE], simple_pixel_record(3)),
]
# Both techniques, so the current one finds them whatever the quality level.
S_PROGRAMS = [
    Program(SCENE_SIMPLE, features, technique, [(*NO_STATE, 0, 1)])
    for technique in (0, 1)
    for features in (0, VAR_ALPHA, VERTEX_COLOR, VERTEX_COLOR | VAR_ALPHA, VAR_CLIP_PLANE,
                     VAR_ALPHA | VAR_CLIP_PLANE, VERTEX_COLOR | VAR_ALPHA | VAR_CLIP_PLANE)
] + [
    Program(SCENE_SIMPLE_TEXTURE, features, technique, [(*NO_STATE, 0, 2)])
    for technique in (0, 1)
    for features in (0, VAR_ALPHA)
]

# Pack T: what text draws with, blended by "Alpha": the background's simple
# effect, and the glyph effects with vertex colour (plain, shadow, distance field).
T_PROGRAMS = [
    Program(effect, features, technique, [(*NO_STATE, 0, 2 if effect != SCENE_SIMPLE else 1)])
    for technique in (0, 1)
    for effect, features in ((SCENE_SIMPLE, VAR_ALPHA), (SCENE_SIMPLE_TEXTURE, VERTEX_COLOR | VAR_ALPHA),
                             (SCENE_TEXT, VERTEX_COLOR | VAR_ALPHA),
                             (SCENE_SIMPLE_TEXTURE_ALPHA_ONLY, VERTEX_COLOR | VAR_ALPHA))
]

# Pack P: the scene's simple effect as the demo's pack has it: the camera
# block in c0..c26 (its view-projection rows first), the object block after
# it (its world rows first), the colour of the simple block.
CAMERA = (0, 0, 27)
OBJECT = (3, 27, 9)
SIMPLE_COLOUR = (10, 0, 4)
P_SHADERS = [
    Shader(VERTEX, [CAMERA, OBJECT], placed_vertex_record(0, 27)),
    Shader(PIXEL, [SIMPLE_COLOUR], simple_pixel_record(2, 0)),
]
P_PROGRAMS = [Program(SCENE_SIMPLE, 0, technique, [(*NO_STATE, 0, 1)]) for technique in (0, 1)]


def refused_pack():
    data = bytearray(pack(R_SHADERS + [Shader(VERTEX, [WORLD], simple_vertex_record(0))], R_PROGRAMS))
    # The third shader entry's size (offset 16 of its entry) made to run past the end.
    entry = 20 + 24 * 2
    struct.pack_into("<I", data, entry + 16, len(data))
    return bytes(data)


def write(name, data):
    with open(name, "wb") as out:
        out.write(data)


def poked(data, offset, value, fmt="<I"):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


# Offsets in pack A: the header's data end, and the shader indices of the
# first program's pass (after the 32-byte record and its one override).
A_DATA_END = 16
A_FIRST_PASS = 20 + 24 * len(A_SHADERS) + 32 + 12
A_FIRST_VERTEX_SHADER = A_FIRST_PASS + 24
A_FIRST_PIXEL_SHADER = A_FIRST_PASS + 28


# Saved inputs of the effect-pack fuzzer that the pack reader must refuse
# whole, each a container as the resource stores it.
def fuzz_inputs(a):
    index_end = 20 + 24 * len(A_SHADERS)
    return {
        "refused_programs": plain_container(refused_pack()),
        "vertex_shader_index_past_table": plain_container(poked(a, A_FIRST_VERTEX_SHADER, len(A_SHADERS))),
        "pixel_shader_index_past_table": plain_container(poked(a, A_FIRST_PIXEL_SHADER, 0x7FFFFFFF)),
        "data_end_below_header": plain_container(poked(a, A_DATA_END, 19)),
        "data_end_zero": plain_container(poked(a, A_DATA_END, 0)),
        # The index ends inside the first program record; then inside the
        # second program's passes, past room for every record.
        "program_records_past_data_end": plain_container(poked(a, A_DATA_END, index_end + 40)),
        "program_passes_past_data_end": plain_container(poked(a, A_DATA_END, index_end + 5 * 32 + 4)),
    }


if __name__ == "__main__":
    a = pack(A_SHADERS, A_PROGRAMS)
    write("fx_a.k3fxpack", plain_container(a))
    write("fx_a_z.k3fxpack", compressed_container(a))
    write("fx_b.k3fxpack", plain_container(pack(B_SHADERS, B_PROGRAMS)))
    write("fx_refused.k3fxpack", plain_container(refused_pack()))
    write("fx_simple.k3fxpack", plain_container(pack(S_SHADERS, S_PROGRAMS)))
    write("fx_scene.k3fxpack", plain_container(pack(P_SHADERS, P_PROGRAMS)))
    write("fx_text.k3fxpack", plain_container(pack(S_SHADERS, T_PROGRAMS)))
    write("fx_skin.k3fxpack", plain_container(pack(A_SHADERS, K_PROGRAMS)))
    for name, data in fuzz_inputs(a).items():
        write("../fuzz_inputs/effect_pack/" + name, data)
