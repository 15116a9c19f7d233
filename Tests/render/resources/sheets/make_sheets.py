# Writes the "sprite" and "overlay" fixtures of ParticleSpriteTest.cpp and
# K3OverlayDataTest.cpp from the stored layout, independently of the engine:
# a current-format meta stream ("5VSM", an empty version table) holding the
# members in order. Strings, structs, handles, arrays and enumerations are
# blocked (a 32-bit size that counts itself); numbers, vectors, symbols and
# flag words are not. Handles and symbols are stored as the CRC-64 of the
# lower-cased name. Also writes sheets that cannot be drawn and files whose
# counts lie.
#   python3 make_sheets.py   (writes next to itself)
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402

def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def vec2(x, y): return f32(x) + f32(y)
def block(body): return u32(len(body) + 4) + body
def string(text): return u32(len(text)) + text.encode()


def symbol(name): return struct.pack('<Q', crc64(name.lower().encode()) if name else 0)
def handle(name): return block(symbol(name))
def enum(value): return block(i32(value))   # mVal; the base is never stored
def array(elements): return block(u32(len(elements)) + b''.join(elements))

def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body

def sprite(name, texture, across, down, size, blend, animations, count=None):
    b = block(string(name))
    b += block(symbol(texture))                 # SArray of one handle: no count, no inner block
    b += i32(across) + i32(down) + vec2(*size) + enum(blend)
    anims = [symbol(n) + i32(start) + i32(frames) for n, start, frames in animations]
    if count is None:
        b += array(anims)
    else:
        b += block(u32(count) + b''.join(anims))
    return meta_file(b)

def sprite_object(name, sheet, position, size, animation, speed, flags):
    params = handle(sheet) + vec2(*position) + vec2(*size) + symbol(animation) + f32(speed) + u32(flags)
    return symbol(name) + block(params)

def text_object(name, font, dialog, node, text, position):
    params = handle(font) + handle(dialog) + symbol(node) + block(string(text)) + vec2(*position)
    return symbol(name) + block(params)

def overlay(name, sprites, texts, background, chore, min_time, fade):
    b = block(string(name)) + array(sprites) + array(texts)
    b += block(handle(background) + handle(chore) + f32(min_time) + f32(fade))
    return meta_file(b)

# Cells of the walk run 8 to 11; the second "walk" is never found by name.
WALK = [('walk', 8, 4), ('idle', 0, 1), ('walk', 12, 2)]

FILES = {
    'walk_4x4.sprite': sprite('walk_4x4.sprite', 'walk_sheet.d3dtx', 4, 4, (0.2, 0.1), 9, WALK),
    'no_animations.sprite': sprite('no_animations.sprite', 'walk_sheet.d3dtx', 4, 2, (1.0, 1.0), 1, []),
    'zero_frames.sprite': sprite('zero_frames.sprite', '', 4, 2, (1.0, 1.0), 1, [('walk', 0, 0)]),
    'zero_columns.sprite': sprite('zero_columns.sprite', '', 0, 2, (1.0, 1.0), 1, [('walk', 0, 2)]),
    'zero_rows.sprite': sprite('zero_rows.sprite', '', 4, 0, (1.0, 1.0), 1, [('walk', 0, 2)]),
    'negative_start.sprite': sprite('negative_start.sprite', '', 4, 2, (1.0, 1.0), 1, [('walk', -3, 2)]),
    'past_the_grid.sprite': sprite('past_the_grid.sprite', '', 4, 2, (1.0, 1.0), 1, [('walk', 6, 3)]),
    'huge_grid.sprite': sprite('huge_grid.sprite', '', 20000, 1, (1.0, 1.0), 1, [('walk', 0, 3)]),
    'last_cell_overflows.sprite': sprite('last_cell_overflows.sprite', '', 4, 2, (1.0, 1.0), 1,
                                         [('walk', 0x7FFFFFFF, 2)]),
    # Counts more animations than the file holds.
    'bad_animation_count.sprite': sprite('bad_animation_count.sprite', '', 4, 2, (1.0, 1.0), 1,
                                         [('walk', 0, 2)], count=0x10000000),
    'loading.overlay': overlay(
        'loading.overlay',
        [sprite_object('spinner', 'walk_4x4.sprite', (0.9, 0.85), (0.5, 0.5), 'walk', 10.0, 1),
         sprite_object('dots', 'walk_4x4.sprite', (0.1, 0.85), (1.0, 1.0), 'idle', 1.0, 0)],
        [text_object('caption', 'harbour.font', '', '', 'Loading', (0.5, 0.9)),
         text_object('hint', 'harbour.font', 'hints.dlog', 'hint_lighthouse', '', (0.5, 0.1))],
        'loading_sky.d3dtx', 'loading_spin.chore', 2.0, 0.75),
    'empty.overlay': overlay('empty.overlay', [], [], '', '', 0.0, 0.5),
}

# An overlay cut short inside its text objects.
FILES['truncated.overlay'] = FILES['loading.overlay'][:-40]

if __name__ == '__main__':
    for name, data in FILES.items():
        with open(os.path.join(HERE, name), 'wb') as out:
            out.write(data)
