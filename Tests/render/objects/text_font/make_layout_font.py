# Writes the fonts of the older text object's layout tests, with the font
# writer of ../../resources/font/make_font.py: known advances, a line
# height of 10 and font scale 1.
#   layout.font        Unicode: letters and punctuation 10, the space 5,
#                      line ends 0, U+6F22, U+3001, U+300C, U+2026 20, code 0 7
#   layout_bytes.font  the same Latin glyphs, one byte per character
#   python3 make_layout_font.py   (writes next to itself)
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'resources', 'font'))
from make_font import PAGE_0, font, glyph, page   # noqa: E402

def inked(code, advance):
    # A 4 x 5 box of the page: every glyph has area, so none falls back to code 0.
    return glyph(code, 0, 0, 0, 4, 0, 5, (4, 5), (0, 1), advance)

def blank(code, advance):
    # Area on the page but no width: measured, never drawn.
    return glyph(code, 0, 0, 0, 4, 0, 5, (0, 0), (0, 0), advance)

def latin():
    glyphs = {0: inked(0, 7), ord(' '): inked(ord(' '), 5), ord('\t'): inked(ord('\t'), 5),
              ord('\n'): blank(ord('\n'), 0), ord('\r'): blank(ord('\r'), 0)}
    for code in range(ord('!'), ord('~') + 1):
        glyphs[code] = inked(code, 10)
    return glyphs

def main():
    pages = [page('layout_0.d3dtx', PAGE_0)]
    bytes_glyphs = latin()
    unicode_glyphs = dict(bytes_glyphs)
    for code in (0x6F22, 0x3001, 0x300C, 0x2026):
        unicode_glyphs[code] = inked(code, 20)
    for name, glyphs, unicode in (('layout.font', unicode_glyphs, True),
                                  ('layout_bytes.font', bytes_glyphs, False)):
        ordered = [glyphs[code] for code in sorted(glyphs)]
        with open(os.path.join(HERE, name), 'wb') as out:
            out.write(font(name, ordered, pages, unicode=unicode))

if __name__ == '__main__':
    main()
