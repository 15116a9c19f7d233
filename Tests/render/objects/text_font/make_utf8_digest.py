# Writes utf8_scalars.txt: the byte count and the 64-bit FNV-1a digest of
# chr(c).encode() for every Unicode scalar value in order (0 to 0x10FFFF
# without the surrogates), for the UTF-8 reading tests of the older text
# object. The test encodes the same stream itself, checks it against these
# two numbers, then decodes it.
#   python3 make_utf8_digest.py   (writes next to itself)
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3

def main():
    stream = b''.join(chr(c).encode() for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF)
    digest = FNV_OFFSET
    for byte in stream:
        digest = ((digest ^ byte) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    with open(os.path.join(HERE, 'utf8_scalars.txt'), 'w') as out:
        out.write('%d %016x\n' % (len(stream), digest))

if __name__ == '__main__':
    main()
