# FNV-1 with a zero start over a 104-byte batch record (26 little-endian
# floats): two records differing only in the low mantissa bytes of words 24
# and 25 that hash alike.
import random, struct
P = 16777619
def h(bs):
    x = 0
    for b in bs:
        x = ((x * P) & 0xFFFFFFFF) ^ b
    return x
base = struct.pack('<26f', *([0.0] * 24 + [1.0, 0.5]))
prefix = h(base[:96])
def tail_hash(t):
    x = prefix
    for b in t:
        x = ((x * P) & 0xFFFFFFFF) ^ b
    return x
random.seed(7)
seen = {}
while True:
    t = bytearray(base[96:])
    for i in (0, 1, 2, 4, 5, 6):
        t[i] = random.randrange(256)
    t[2] &= 0x7F; t[6] &= 0x7F
    k = tail_hash(t)
    if k in seen and seen[k] != t:
        a, b = seen[k], t
        print(hex(k))
        for r in (a, b):
            print(r.hex(), struct.unpack('<2f', bytes(r)), hex(h(base[:96] + bytes(r))))
        break
    seen[k] = bytes(t)
