# Writes the raw-deflate fixtures of DeflateTest.cpp with Python's zlib, and
# the same streams as saved inputs of the inflater fuzzer (a 32-bit expected
# length, then the stream): with their exact length, one byte more and one
# byte less.
#   python3 make_deflate_fixtures.py   (writes next to itself and into
#   ../fuzz_inputs/inflate/)
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.join(HERE, '..', 'fuzz_inputs', 'inflate')

WORDS = [b'the ', b'keeper ', b'climbs ', b'to ', b'the ', b'lamp ', b'\n', b'gulls ', b'0.25 ', b'harbour ',
         b'boat_', b'scene ']


def plain_text(size):
    out = bytearray()
    state = 12345
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out += WORDS[state % len(WORDS)]
        if state % 7 == 0:
            out += str(state % 1000).encode()
    return bytes(out[:size])


def raw_deflate(data, mem_level=None):
    if mem_level is None:
        c = zlib.compressobj(1, zlib.DEFLATED, -15)
    else:
        c = zlib.compressobj(1, zlib.DEFLATED, -15, mem_level)
    return c.compress(data) + c.flush()


def write(path, data):
    with open(path, 'wb') as out:
        out.write(data)


if __name__ == '__main__':
    plain = plain_text(20000)
    level1 = raw_deflate(plain)
    level1_mem9 = raw_deflate(plain, 9)
    empty_mem9 = raw_deflate(b'', 9)
    assert zlib.decompress(level1, -15) == plain
    write(os.path.join(HERE, 'plain.txt'), plain)
    write(os.path.join(HERE, 'plain.level1.deflate'), level1)
    write(os.path.join(HERE, 'plain.level1mem9.deflate'), level1_mem9)
    write(os.path.join(HERE, 'empty.level1mem9.deflate'), empty_mem9)
    os.makedirs(FUZZ, exist_ok=True)
    for name, length in (('python_level1_exact', len(plain)), ('python_level1_one_more', len(plain) + 1),
                         ('python_level1_one_less', len(plain) - 1)):
        write(os.path.join(FUZZ, name), struct.pack('<I', length) + level1)
    write(os.path.join(FUZZ, 'python_empty'), struct.pack('<I', 0) + empty_mem9)
