# Writes the "particle" fixtures of ParticlePropertiesTest.cpp from the
# stored layout, independently of the engine: a current-format meta stream
# (empty version table) holding the properties' members (name, texture
# flags, texture count, the animations), then each animation's embedded
# chore and samples, then each flagged texture as written by
# ../../render/resources/d3dtx/make_d3dtx.py. Animation names are stored as
# bare name keys, each with an empty text in the debug section.
#   python3 make_particle.py   (writes next to itself and the fuzz inputs)
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'render', 'resources', 'd3dtx'))
from make_d3dtx import block, f32, i32, sections, string, u32   # noqa: E402

CHORE, SAMPLES = 1, 2
# The name keys the test gives its animations.
RISE, FADE, STILL = 0x1111, 0x2222, 0x3333

def u64(v): return struct.pack('<Q', v)

def chore(name, length):
    # Its members: the name, the flags (background loop), the length, no
    # resources or agents, empty editor properties (version 2, no flags, no
    # parents or keys), no scene file, no render delay, no localisation
    # flags, no dependencies, tool properties off, no walk paths.
    return (block(string(name)) + u32(4) + f32(length) + i32(0) + i32(0)
            + block(u32(2) + u32(0) + block(u32(0) + u32(0))) + block(string('')) + i32(0)
            + block(u32(0)) + block(b'0') + b'0' + block(u32(0)))

def samples(count):
    # Float k of sample i is 10 i + k.
    return i32(count) + b''.join(struct.pack('<12f', *[10.0 * i + k for k in range(12)]) for i in range(count))

def texture(name):
    # A8, 4 x 4, one mip: default, debug and pixel bytes.
    return sections(name, 'A8', 4, 4, 1, 0)

def params(low=(0.0, 0.0, 0.0), high=(0.0, 0.0, 0.0)):
    # The position range: two vectors of three floats, in a block.
    return block(struct.pack('<6f', *low, *high))

def particle(name, flags, count, animations, textures):
    # animations: (name key, data flags, embedded bytes[, params bytes]);
    # textures: in slot order.
    default = block(string(name)) + u32(flags) + i32(count)
    elements = b''.join(u64(a[0]) + (a[3] if len(a) > 3 else params()) + u32(a[1]) for a in animations)
    default += block(u32(len(animations)) + elements)
    default += b''.join(a[2] for a in animations)
    debug = u32(0) * len(animations)
    pixels = b''
    for d, g, p in textures:
        default, debug, pixels = default + d, debug + g, pixels + p
    return (u32(0x4D535635) + u32(len(default)) + u32(len(debug)) + u32(len(pixels)) + u32(0) +
            default + debug + pixels)

FILES = {
    # Slots 0 and 2 hold textures; one chore, one samples table, one bare.
    'embers.particle': particle('embers.particle', 0b0101, 4,
                                [(RISE, CHORE, chore('rise', 2.5), params((-1.0, 0.0, 0.5), (1.0, 2.0, 3.5))),
                                 (FADE, SAMPLES, samples(2)),
                                 (STILL, 0, b'')],
                                [texture('ember_0.d3dtx'), texture('ember_2.d3dtx')]),
    # No animations: an emitter still draws index 0 from it.
    'no_animations.particle': particle('bare.particle', 0, 4, [], []),
    # A texture in slot 1 and no animations.
    'texture_only.particle': particle('plain.particle', 0b0010, 4, [], [texture('plain_1.d3dtx')]),
    # Flags for five slots, count 5: refused before any texture is read.
    'five_textures.particle': particle('five.particle', 0b11111, 5, [],
                                       [texture('t%d.d3dtx' % i) for i in range(5)]),
    # The chore's name is cut short: no chore, the read fails.
    'cut_chore.particle': particle('cut.particle', 0, 4, [(RISE, CHORE, u32(40) + u32(30) + b'ri')], []),
}

def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)

if __name__ == '__main__':
    write(HERE, FILES)
    saved = dict(FILES)
    saved['empty_file.particle'] = b''
    write(os.path.join(HERE, '..', 'fuzz_inputs', 'particle'), saved)
