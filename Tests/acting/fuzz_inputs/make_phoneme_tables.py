# Writes phoneme-table files ("ptable") from the stored layout, independently
# of the engine, into ptable/: the phoneme-table fuzzer's saved inputs.
#
# A current-format meta stream ("5VSM", an empty version table) holding the
# three members: the name (a string in a block), the contribution scaler (a
# float) and the map of entries in a block: the count, then per entry the
# phoneme's symbol and the entry: its animation-or-chore record in a block
# (two handles, each in a block: the name's symbol, then, when named, the
# symbol of the type's name), then the contribution and time scalars.
# Blocks start with a 32-bit size that counts itself; symbols are the
# CRC-64 of the lower-cased name. Also writes files whose counts lie.
#   python3 make_phoneme_tables.py
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'ptable')
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402


def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def f32(v): return struct.pack('<f', v)
def block(body): return u32(len(body) + 4) + body
def string(text): return u32(len(text)) + text.encode()
def symbol(name): return struct.pack('<Q', crc64(name.lower().encode()) if name else 0)


def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body


def handle(name, type_name):
    return block(symbol(name) + (symbol(type_name) if name else b''))


# entries: (phoneme, animation or None, chore or None, contribution, time)
def table(name, scaler, entries, count=None):
    body = b''
    for phoneme, animation, chore, contribution, time in entries:
        body += symbol(phoneme)
        body += block(handle(animation, 'Animation') + handle(chore, 'Chore'))
        body += f32(contribution) + f32(time)
    n = len(entries) if count is None else count
    return meta_file(block(string(name)) + f32(scaler) + block(u32(n) + body))


PAIR = table('keeper_mouth', 0.8, [('AI', 'keeper_ai.anm', None, 1.0, 1.0),
                                   ('MBP', None, 'keeper_mbp.chore', 0.5, 2.0)])
# The keeper's nods: every phoneme of the vocabulary but the two at rest.
NODS = table('keeper', 1.0, [(p, 'keeper_nod_%s.anm' % p.lower(), None, 1.0, 1.0)
                             for p in ('AA', 'EE', 'I', 'O', 'U', 'MM', 'FV', 'TH', 'LL', 'NN', 'SH')]
             + [('Default', None, None, 1.0, 1.0)])

FILES = {
    'none': table('', 1.0, []),
    'two_mouths': PAIR,
    'two_mouths_cut_short': PAIR[:-6],
    'keeper_nods': NODS,
    # Counts that promise more entries than the block holds.
    'count_past_end': table('keeper', 1.0, [('AA', 'keeper_aa.anm', None, 1.0, 1.0)], count=0x10000000),
    'negative_count': table('keeper', 1.0, [('AA', 'keeper_aa.anm', None, 1.0, 1.0)], count=-1),
}

if __name__ == '__main__':
    os.makedirs(OUT, exist_ok=True)
    for name, data in FILES.items():
        with open(os.path.join(OUT, name + '.ptable'), 'wb') as out:
            out.write(data)
