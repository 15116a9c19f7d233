# Writes the saved inputs of the reverb, bus snapshot and snapshot suite
# fuzzers from the stored layouts, independently of the engine: a
# current-format meta stream ("5VSM", an empty version table) holding the
# members in order. A reverb is a bool ('1' or '0', or the older four-byte
# form) and thirteen floats; a snapshot its fade time, then its map in a
# block (a 32-bit size that counts itself); a suite only its map in a
# block. A map is its pair count, then (key Symbol, value) pairs in
# ascending order of the key's CRC. Also writes files whose counts, sizes
# and orders lie.
#   python3 make_sound_resources.py   (writes into reverb/, bus_snapshot/, snapshot_suite/)
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402

def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def block(body): return u32(len(body) + 4) + body
def symbol(name): return struct.pack('<Q', crc64(name.lower().encode()))
def sorted_pairs(pairs): return sorted(pairs, key=lambda pair: crc64(pair[0].lower().encode()))

def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body

GENERIC = [-10.0, -1.0, 0.0, 1.49, 0.83, -26.02, 0.007, 2.0, 0.011, 5000.0, 250.0, 100.0, 100.0]

def reverb(enabled, values): return meta_file(enabled + b''.join(f32(v) for v in values))

def volumes(pairs, count=None):
    body = i32(len(pairs) if count is None else count)
    return body + b''.join(symbol(bus) + f32(volume) for bus, volume in pairs)

def snapshot(fade, pairs, count=None): return meta_file(f32(fade) + block(volumes(pairs, count)))

def suite(pairs, count=None):
    body = i32(len(pairs) if count is None else count)
    return meta_file(block(body + b''.join(symbol(name) + symbol(file) for name, file in pairs)))

BUSES = sorted_pairs([('music', 0.25), ('ambience', 1.0), ('voice', 0.0)])
SNAPSHOTS = sorted_pairs([('calm', 'calm.bussnapshot'), ('storm', 'storm.bussnapshot')])

FILES = {
    'reverb': {
        'generic.reverb': reverb(b'1', GENERIC),
        'silent.reverb': reverb(b'0', [0.0] * 13),
        'older_bool.reverb': reverb(b'\0\0\1\0', GENERIC),
        'one_float_short.reverb': reverb(b'1', GENERIC[:12]),
        'section_longer_than_file.reverb': reverb(b'1', GENERIC)[:-8],
    },
    'bus_snapshot': {
        'three_buses.bussnapshot': snapshot(2.5, BUSES),
        'unsorted.bussnapshot': snapshot(1.0, list(reversed(BUSES))),
        'repeated_bus.bussnapshot': snapshot(1.0, [('music', 0.5), ('music', 0.75)]),
        'huge_count.bussnapshot': snapshot(1.0, BUSES, 0x7FFFFFFF),
        'negative_count.bussnapshot': snapshot(1.0, BUSES, -1),
        'block_too_long.bussnapshot': meta_file(f32(1.0) + u32(400) + volumes(BUSES)),
        'block_too_short.bussnapshot': meta_file(f32(1.0) + u32(8) + volumes(BUSES)),
    },
    'snapshot_suite': {
        'two_snapshots.snapshotsuite': suite(SNAPSHOTS),
        'huge_count.snapshotsuite': suite(SNAPSHOTS, 0x10000000),
        'cut_in_a_pair.snapshotsuite': suite(SNAPSHOTS)[:-4],
        'empty_name.snapshotsuite': meta_file(block(i32(1) + symbol('calm') + struct.pack('<Q', 0))),
    },
}

for folder, files in FILES.items():
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(HERE, folder, name), 'wb') as out:
            out.write(data)
