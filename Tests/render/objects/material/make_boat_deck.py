# Writes the boat deck material of K3MaterialInstanceTest.cpp: a property set
# ("prop", current format) flagged to build a runtime set, holding the
# compiled material data, the deck colour and the deck texture. Its entry 0
# reads the colour into the pixel block at 0 and into the pre-shader block
# at 0, binds the texture to slot 0, and runs one pre-shader program that
# fades the colour with time into the pixel block at 4:
#   colour * (1 - 0.5 * time)
# Also writes the faded colours the instance must produce, computed here in
# float32 with numpy.
#   /usr/bin/python3 make_boat_deck.py   (writes next to itself)
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'resources', 'material'))
import make_materials as m   # noqa: E402

COLOUR = (0.5, 0.25, 1.0, 1.0)
TIMES = (0.0, 1.0, 1.5)
FLAG_RUNTIME_PROPERTIES = 0x4000000

def f32(v): return struct.pack('<f', v)

def fade_program():
    return (bytes([9, 0])            # the float4 input at element 0
            + bytes([35])            # time
            + bytes([2]) + f32(0.5)  # 0.5
            + bytes([22, 11, 22])    # multiply, one minus, multiply
            + bytes([1]))            # end

def deck_entries(s):
    high = m.entry(
        params=[m.parameter(s, 'DeckColor', value_type=4, ps=0, pre=0)],
        textures=[m.texture(s, 'DeckTexture', 'boat_deck.d3dtx', index=0)],
        pre_shaders=[m.pre_shader(4, 0, ps=4)],
        passes=[m.pass_data(0, 0, 0x0DEC0DEC0DEC0DEC)],
        blend_modes=0x1, material_passes=0x1, program=fade_program(), sizes=(0, 8), pre_size=4)
    return [(0, high), (1, m.entry())]

def group(s, type_name, keys):
    # One type's keys: the type's Symbol, the key count, then name and value.
    return m.u64(m.crc(type_name)) + m.u32(len(keys)) + b''.join(s.symbol(name) + value for name, value in keys)

def deck_file():
    s = m.Stream()
    data = m.material_data(s, 'boat_deck', 'boat_deck Runtime', [('Material - Visible', 'Deck Visible')],
                           deck_entries(s))
    groups = [group(s, 'K3MaterialData', [('__K3MaterialData__', data)]),
              group(s, 'Color', [('DeckColor', b''.join(f32(c) for c in COLOUR))]),
              group(s, 'Handle<K3Texture>', [('DeckTexture', s.symbol('boat_deck.d3dtx'))])]
    body = m.i32(0) + m.u32(len(groups)) + b''.join(groups)   # no parents
    return s.file(m.i32(2) + m.u32(FLAG_RUNTIME_PROPERTIES) + m.block(body))

def expected():
    colour = np.array(COLOUR, dtype=np.float32)
    rows = []
    for t in TIMES:
        faded = colour * (np.float32(1.0) - np.float32(0.5) * np.float32(t))
        rows.append(struct.pack('<f', t) + faded.astype('<f4').tobytes())
    return m.u32(len(rows)) + b''.join(rows)

def main():
    m.write('boat_deck.prop', deck_file(), HERE)
    m.write('boat_deck_faded.bin', expected(), HERE)

if __name__ == '__main__':
    main()
