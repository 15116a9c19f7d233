# Writes the d3dtx fixtures of K3TextureStreamTest.cpp from the stored
# layout, independently of the engine: a current-format meta stream ("5VSM",
# an empty version table), the texture's members, the stream header, the
# region headers, the auxiliary block and the pixel data in the asynchronous
# section. Also writes files whose regions disagree with the description.
#   python3 make_d3dtx.py   (writes next to itself)
# Other fixture scripts import it for texture streams inside their files.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def block(body): return u32(len(body) + 4) + body
def string(text): return u32(len(text)) + text.encode()

# Format: (block width, block height, bits per block).
FORMATS = {'ARGB8': (0, 1, 1, 32), 'RGB565': (2, 1, 1, 16), 'A8': (16, 1, 1, 8), 'DXT1': (64, 4, 4, 64),
           # A value no format has, its regions laid out as 32-bit texels.
           'NoFormat': (999, 1, 1, 32)}

def geometry(fmt, width, height, mip):
    _, bw, bh, bits = FORMATS[fmt]
    w, h = max(width >> mip, 1), max(height >> mip, 1)
    across, rows = (w + bw - 1) // bw, (h + bh - 1) // bh
    row_bytes = (bits * across + 7) // 8
    return rows, row_bytes, (row_bytes + 3) & ~3

def texel(region, offset):
    # The test computes the same bytes.
    return (region * 37 + offset * 11 + 5) & 0xFF

def regions(fmt, width, height, mips, faces):
    # Smallest mip first, faces in order: (face, mip, data).
    out = []
    for mip in range(mips - 1, -1, -1):
        for face in range(faces):
            rows, row_bytes, pitch = geometry(fmt, width, height, mip)
            index = len(out)
            data = b''.join(bytes(texel(index, r * row_bytes + x) for x in range(row_bytes)) +
                            bytes(pitch - row_bytes) for r in range(rows))
            out.append([face, mip, 1, len(data), pitch, data])
    return out

def members(name, fmt, width, height, mips, layout):
    b = i32(7)                                  # mVersion
    b += block(u32(0x111))                      # mSamplerState
    b += block(i32(2))                          # mPlatform: ePlatform_PC (the base part is not stored)
    b += block(string(name))                    # mName
    b += block(string(name.replace('.d3dtx', '.png')))   # mImportName
    b += f32(1.0)                               # mImportScale
    b += b'0'                                   # mToolProps: none
    b += u32(mips) + u32(width) + u32(height)
    b += i32(FORMATS[fmt][0]) + i32(layout)
    b += i32(1) + i32(0) + i32(15)              # sRGB, static, diffuse map
    b += block(bytes([0, 1, 2, 3]))             # mSwizzle
    b += f32(8.0) + f32(6.0) + f32(-1.0)        # gloss, HDR scale, toon cut-off
    b += i32(2) + i32(0)                        # alpha blend, full colour
    b += f32(0.0) + f32(0.0) + f32(1.0) + f32(1.0)   # mUVOffset, mUVScale
    b += block(u32(0))                          # mToonRegions: none
    return b

def sections(name, fmt, width, height, mips, layout, aux=(), edit=None, regs=None):
    # The texture's bytes in the default, debug and asynchronous sections.
    # regs: [face, mip, mip count, size, pitch, data] each, in region order
    # (made from texel() when not given).
    faces = 6 if layout == 1 else 1
    if regs is None:
        regs = regions(fmt, width, height, mips, faces)
    header = [len(regs), len(aux), sum(r[3] for r in regs)]
    if edit:
        edit(header, regs)
    default = members(name, fmt, width, height, mips, layout)
    default += b''.join(i32(v) for v in header)
    default += b''.join(b''.join(i32(v) for v in r[:5]) for r in regs)
    debug = b''
    if aux:
        records = b''
        for symbol, data in aux:
            # By members: the Symbol bare, the byte buffer (a size, then the
            # bytes) in a block, as every member of a blocked type.
            records += struct.pack('<Q', symbol) + block(i32(len(data)) + data)
            debug += u32(0)                     # the symbol's text, never kept
        default += block(records)
    pixels = b''.join(r[5] for r in regs)
    return default, debug, pixels

def meta_stream(default, debug, pixels):
    # Current format, empty version table.
    return u32(0x4D535635) + u32(len(default)) + u32(len(debug)) + u32(len(pixels)) + u32(0) + default + debug + pixels

def d3dtx(*args, **kwargs):
    return meta_stream(*sections(*args, **kwargs))

def write(file, data):
    with open(os.path.join(HERE, file), 'wb') as out:
        out.write(data)

def main():
    AUX = [(0x1122334455667788, b'mip bias'), (0x0102030405060708, b'')]

    write('dxt1_8x8.d3dtx', d3dtx('dxt1_8x8.d3dtx', 'DXT1', 8, 8, 2, 0, AUX))
    write('argb8_cube_3mips.d3dtx', d3dtx('argb8_cube_3mips.d3dtx', 'ARGB8', 4, 4, 3, 1))
    write('rgb565_3x2.d3dtx', d3dtx('rgb565_3x2.d3dtx', 'RGB565', 3, 2, 1, 0))
    # Chains that run below the block down to 1x1: each mip smaller than a
    # block is one block.
    write('dxt1_256x256_9mips.d3dtx', d3dtx('dxt1_256x256_9mips.d3dtx', 'DXT1', 256, 256, 9, 0))
    write('dxt1_4x4_3mips.d3dtx', d3dtx('dxt1_4x4_3mips.d3dtx', 'DXT1', 4, 4, 3, 0, AUX[:1]))
    write('dxt1_6x6_2mips.d3dtx', d3dtx('dxt1_6x6_2mips.d3dtx', 'DXT1', 6, 6, 2, 0))
    # One mip past 1x1.
    write('bad_past_1x1.d3dtx', d3dtx('dxt1_4x4_4mips.d3dtx', 'DXT1', 4, 4, 4, 0))
    # A surface format the engine does not know.
    write('bad_unknown_format.d3dtx', d3dtx('bad_unknown_format.d3dtx', 'NoFormat', 4, 4, 1, 0))

    # Files that disagree with their description, each in one way.
    def extra_region(header, regs):
        regs.append([0, 0, 1, 0, 0, b''])
        header[0] += 1
    def swapped_order(header, regs):
        regs[0], regs[1] = regs[1], regs[0]
    def wrong_face(header, regs):
        regs[0][0] = 1
    def short_pitch(header, regs):
        regs[1][4] = 8                              # mip 0 rows take 16 bytes
    def size_not_rows(header, regs):
        regs[1][3] = 24
        header[2] = 32
    def total_too_large(header, regs):
        header[2] += 4
    def zero_mip_count_stays(header, regs):
        regs[0][2] = 0                              # read as 1: still a good file
    def two_mips_covered(header, regs):
        regs[0][2] = 2
    def huge_size(header, regs):
        regs[1][3] = 0x7FFFFFF0
        regs[1][4] = 0x7FFFFFF0 // 2
        header[2] = 0x7FFFFFF0 + 8

    for file, edit in [('bad_region_count.d3dtx', extra_region), ('bad_region_order.d3dtx', swapped_order),
                       ('bad_region_face.d3dtx', wrong_face), ('bad_pitch.d3dtx', short_pitch),
                       ('bad_region_size.d3dtx', size_not_rows), ('bad_total.d3dtx', total_too_large),
                       ('zero_mip_count.d3dtx', zero_mip_count_stays), ('bad_mip_count.d3dtx', two_mips_covered),
                       ('bad_huge_region.d3dtx', huge_size)]:
        write(file, d3dtx('dxt1_8x8.d3dtx', 'DXT1', 8, 8, 2, 0, edit=edit))
    # Pixel data shorter than the header says.
    whole = d3dtx('dxt1_8x8.d3dtx', 'DXT1', 8, 8, 2, 0)
    cut = bytearray(whole[:-4])
    struct.pack_into('<I', cut, 12, 36)
    write('bad_short_pixels.d3dtx', bytes(cut))

if __name__ == '__main__':
    main()
