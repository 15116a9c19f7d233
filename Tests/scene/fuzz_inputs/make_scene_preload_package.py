# Writes the saved inputs of the scene preload package fuzzer from the
# stored layout, independently of the engine: a current-format meta stream
# ("5VSM", an empty version table) holding the package's one member, its
# key array, in a block (a 32-bit size that counts itself): the key count,
# then per key the resource name Symbol and the Symbol of its type's name,
# 8 bytes each. Also writes files whose counts and sizes lie.
#   python3 make_scene_preload_package.py   (writes into scene_preload_package/)
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402

def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def block(body): return u32(len(body) + 4) + body
def symbol(name): return struct.pack('<Q', crc64(name.lower().encode()))

def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body

def keys(pairs, count=None):
    return i32(len(pairs) if count is None else count) + b''.join(symbol(a) + symbol(b) for a, b in pairs)

KEYS = [('harbour.scene', 'class Scene'), ('boat.d3dtx', 'class K3Texture'), ('gull.wav', 'class NoSuchType')]

FILES = {
    'three_keys.preloadpackagerts': meta_file(block(keys(KEYS))),
    'no_keys.preloadpackagerts': meta_file(block(keys([]))),
    'huge_count.preloadpackagerts': meta_file(block(keys(KEYS, 0x7FFFFFFF))),
    'negative_count.preloadpackagerts': meta_file(block(keys(KEYS, -5))),
    'cut_in_a_key.preloadpackagerts': meta_file(block(keys(KEYS)))[:-12],
    'block_too_long.preloadpackagerts': meta_file(u32(4096) + keys(KEYS)),
}

os.makedirs(os.path.join(HERE, 'scene_preload_package'), exist_ok=True)
for name, data in FILES.items():
    with open(os.path.join(HERE, 'scene_preload_package', name), 'wb') as out:
        out.write(data)
