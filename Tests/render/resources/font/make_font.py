# Writes the font fixtures of FontTest.cpp from the stored layout,
# independently of the engine: a current-format meta stream with the font's
# members (name, flags, line metrics, the glyph map, the texture pages, the
# distance-field flag). Each page is a complete texture stream written by
# ../d3dtx/make_d3dtx.py, its texels taken from the pixel tables below and
# stored in the asynchronous section, pages one after the other.
#   python3 make_font.py   (writes next to itself)
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'd3dtx'))
from make_d3dtx import block, f32, i32, meta_stream, sections, string, u32   # noqa: E402

# A8 pages, one character a texel: '#' 255, '+' 128, '.' 0. The test keeps
# the same tables.
PAGE_0 = ['####.#####.####.',
          '#..#.#...#.#...#',
          '#..#.#...#.####.',
          '#..#.#####.#...#',
          '####.#...#.####.',
          '................',
          '++++++++++++++++',
          '................']
PAGE_1 = ['.####...',
          '#....#..',
          '#.#.##..',
          '#....#..',
          '.####...',
          '........',
          '........',
          '........']
TEXEL = {'#': 255, '+': 128, '.': 0}

def page(name, rows):
    width, height = len(rows[0]), len(rows)
    data = bytes(TEXEL[c] for row in rows for c in row)
    # One mip; A8 rows are padded to 4 bytes, and these are 16 and 8 wide.
    regs = [[0, 0, 1, len(data), width, data]]
    return sections(name, 'A8', width, height, 1, 0, regs=regs)

def glyph(code, page_index, channel, x0, x1, y0, y1, size, offset, advance):
    width, height = size
    page_width, page_height = (16, 8) if page_index == 0 else (8, 8)
    rect = [x0 / page_width, x1 / page_width, y0 / page_height, y1 / page_height]
    return (u32(code) + i32(page_index) + i32(channel) + b''.join(f32(v) for v in rect) +
            f32(width) + f32(height) + f32(offset[0]) + f32(offset[1]) + f32(advance))

# Code order, as the map stores them. The space has no area.
GLYPHS = [
    glyph(0, 0, 0, 0, 4, 0, 5, (4, 5), (0, 1), 5),          # the box drawn for unknown codes
    glyph(32, 0, 0, 0, 0, 0, 0, (0, 0), (0, 0), 3),
    glyph(65, 0, 0, 5, 10, 0, 5, (5, 5), (0, 1), 6),        # 'A'
    glyph(66, 0, 0, 11, 16, 0, 5, (5, 5), (0, 1), 6),       # 'B'
    glyph(95, 0, 0, 0, 16, 6, 7, (16, 1), (0, 8), 16),      # '_', the grey bar
    glyph(0x263A, 1, 3, 0, 6, 0, 5, (6, 5), (-1, 1), 7),    # on the second page
]

def font(name, glyphs, pages, glyph_count=None, unicode=True, metrics=(10.0, 8.0, 0.5, 1.0)):
    count = len(glyphs) if glyph_count is None else glyph_count
    default = block(string(name))               # mName
    default += b'1' if unicode else b'0'        # mbUnicode
    default += b''.join(f32(m) for m in metrics)   # mHeight, mBase, mWiiScale, mFontScale
    default += block(u32(count) + b''.join(glyphs))
    default += block(u32(len(pages)) + b''.join(p[0] for p in pages))
    default += b'0'                             # mIsDistanceField
    return meta_stream(default, b''.join(p[1] for p in pages), b''.join(p[2] for p in pages))

def write(file, data):
    with open(os.path.join(HERE, file), 'wb') as out:
        out.write(data)

def main():
    pages = [page('title_0.d3dtx', PAGE_0), page('title_1.d3dtx', PAGE_1)]
    write('title.font', font('title.font', GLYPHS, pages))
    # Refused: more glyphs claimed than the file could hold; the second
    # page's pixel data shorter than its header says (the section size
    # agrees with the cut).
    write('bad_glyph_count.font', font('title.font', GLYPHS, pages, glyph_count=1000))
    cut = bytearray(font('title.font', GLYPHS, pages)[:-8])
    struct.pack_into('<I', cut, 12, len(pages[0][2]) + len(pages[1][2]) - 8)
    write('bad_short_pages.font', bytes(cut))
    # Refused: line metrics that are not numbers or not finite.
    nan = struct.unpack('<f', struct.pack('<I', 0x7FC00000))[0]
    write('height_not_a_number.font', font('title.font', GLYPHS, pages, metrics=(nan, 8.0, 0.5, 1.0)))
    write('base_infinite.font', font('title.font', GLYPHS, pages, metrics=(10.0, float('-inf'), 0.5, 1.0)))
    write('scale_not_a_number.font', font('title.font', GLYPHS, pages, metrics=(10.0, 8.0, 0.5, nan)))

    # Loaded with one glyph dropped and reported: 'A' stays, the glyph
    # after it cannot be drawn as stored.
    inf = float('inf')
    undrawable = (
        ('glyph_page_past.font', glyph(66, 1000, 0, 11, 16, 0, 5, (5, 5), (0, 1), 6), True),
        ('glyph_page_negative.font', glyph(66, -1000, 0, 11, 16, 0, 5, (5, 5), (0, 1), 6), True),
        ('glyph_channel.font', glyph(66, 0, 1000, 11, 16, 0, 5, (5, 5), (0, 1), 6), True),
        ('glyph_code_past_byte.font', glyph(300, 0, 0, 11, 16, 0, 5, (5, 5), (0, 1), 6), False),
        ('glyph_code_past_unicode.font', glyph(0x110000, 0, 0, 11, 16, 0, 5, (5, 5), (0, 1), 6), True),
        ('glyph_infinite.font', glyph(66, 0, 0, 11, inf, 0, 5, (5, 5), (0, 1), 6), True),
    )
    for file, bad, unicode in undrawable:
        write(file, font(file, [GLYPHS[2], bad], pages, unicode=unicode))

    # Saved inputs of the font fuzzer: what a damaged file may claim.
    saved = os.path.join(HERE, '..', 'fuzz_inputs', 'font')
    os.makedirs(saved, exist_ok=True)
    def save(file, data):
        with open(os.path.join(saved, file), 'wb') as out:
            out.write(data)
    nan = struct.unpack('<f', struct.pack('<I', 0x7FC00000))[0]
    save('glyph_page_out_of_range.font', font('odd.font', [glyph(65, 9, 7, 0, 4, 0, 5, (4, 5), (0, 0), 5)], pages[:1]))
    save('glyph_not_a_number.font', font('odd.font', [glyph(0, 0, 0, 0, 0, 0, 0, (0, 0), (0, 0), nan),
                                                      glyph(65, 0, 0, nan, 4, 0, 5, (nan, 5), (0, 0), 5)], []))
    save('huge_glyph_count.font', font('odd.font', GLYPHS, pages, glyph_count=0x7FFFFFFF))
    save('height_not_a_number.font', font('odd.font', GLYPHS, pages, metrics=(nan, nan, 0.5, float('inf'))))
    huge_pages = bytearray(font('odd.font', [], []))
    struct.pack_into('<i', huge_pages, huge_pages.rindex(struct.pack('<I', 8)) + 4, 0x7FFFFFF0)
    save('huge_page_count.font', bytes(huge_pages))
    def extra_region(header, regs):
        regs.append([0, 0, 1, 0, 0, b''])
        header[0] += 1
    save('page_with_extra_region.font',
         font('odd.font', GLYPHS, [sections('odd_0.d3dtx', 'DXT1', 8, 8, 2, 0, edit=extra_region), pages[1]]))

if __name__ == '__main__':
    main()
