# Writes the d3dmesh fixtures of D3DMeshStreamTest.cpp from the stored layout,
# independently of the engine: a current-format meta stream ("5VSM", an empty
# version table), the mesh's members, the internal resources (from version
# 22), the legacy-block flag and the mesh data in a block, with the vertex and
# index bytes in the asynchronous section.
#   python3 write_meshes.py   (writes next to itself)
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402

def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v)
def f32(*vs): return b''.join(struct.pack('<f', v) for v in vs)
def block(body): return u32(len(body) + 4) + body
def string(text): return u32(len(text)) + text.encode()

# A Symbol's text goes to the debug section, stored empty.
class Stream:
    def __init__(self):
        self.symbols = 0

    def symbol(self, text):
        self.symbols += 1
        return u64(crc64(text.lower().encode()))

# The marker the test replaces with the engine's String type symbol.
STRING_TYPE_MARKER = 0x5354524D41524B52
UNKNOWN_TYPE = 0x0123456789ABCDEF

# Three float3 positions and their triangle.
POSITIONS = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 2.0, -1.0)]
INDICES = [0, 1, 2]

def box(lo, hi): return f32(*lo, *hi)              # no block of its own
def bitset(word): return block(u32(word))          # a bit set is blocked as a member
def sphere(center, radius): return block(f32(*center, radius))

BOX = ((0.0, 0.0, -1.0), (1.0, 2.0, 0.0))
SPHERE = ((0.5, 1.0, -0.5), 1.5)

# Texture indices: (slot, index) pairs ended by -1.
def slots(*pairs): return block(b''.join(u32(s) + i32(i) for s, i in pairs) + i32(-1))

def batch(vertices=(0, 2), start=0, triangles=1, usage=3, textures=slots((0, 3), (1, 4))):
    b = box(*BOX) + sphere(*SPHERE)
    b += u32(usage)                              # mBatchUsage, bits 0 and 1 unless given
    b += u32(vertices[0]) + u32(vertices[1]) + u32(start) + u32(triangles)   # lowest and highest vertex, first index, triangles
    b += textures                                # mTextureIndices, (3, 4) unless given
    b += i32(-1) + i32(0) + i32(-1)              # no material, palette 0, no local transform
    return b

def lod(batches):
    b = block(i32(len(batches)) + b''.join(batches))   # mBatches
    b += bitset(0x1)                             # mVertexStreams: position
    b += box(*BOX) + sphere(*SPHERE)
    b += u32(0)                                  # mVertexStateIndex
    b += f32(0.25)                               # mPixelSize
    return b

def vertex_state():
    b = u32(0) + u32(1) + u32(1)                 # no instances, one buffer, one attribute
    b += i32(0) + i32(2) + i32(0) + i32(0) + i32(0)   # position, float3, index 0, buffer 0 at 0
    b += b'1'                                    # an index buffer follows
    b += i32(0) + i32(2) + i32(0) + u32(len(INDICES)) + u32(2)   # static index buffer, 16-bit
    b += i32(0) + i32(1) + i32(-1) + u32(len(POSITIONS)) + u32(12)   # static vertex buffer
    return b

def vertex_bytes():
    return b''.join(struct.pack('<H', i) for i in INDICES) + b''.join(f32(*p) for p in POSITIONS)

def mesh_data(s, transforms, batches):
    b = block(i32(1) + lod(batches))             # mLODs
    b += block(i32(0))                           # mTextures
    b += block(i32(0))                           # mMaterials
    b += block(i32(0))                           # mMaterialOverrides
    palette = s.symbol('root') + box(*BOX) + sphere(*SPHERE) + i32(3)
    b += block(i32(1) + i32(1) + palette)        # mBonePalettes: one palette of one bone
    b += block(i32(0))                           # mLocalTransformPalettes
    b += block(bitset(0x5) + bitset(0x3) + bitset(0x9))   # mMaterialRequirements
    b += bitset(0x1)                             # mVertexStreams
    b += box(*BOX) + sphere(*SPHERE)
    b += i32(0)                                  # mEndianType
    b += s.symbol('boat')                        # mPropertyKeyBase
    b += u32(len(POSITIONS))                     # mVertexCount
    b += u32(0x1)                                # mFlags: skinned, no CPU skinning data
    b += u32(len(transforms))
    for position, scale, offset in transforms:
        b += u32(position) + f32(*scale, *offset)
    b += i32(1) + vertex_state()
    return b

def d3dmesh(name, version, skip=None, transforms=((2, (2.0, 2.0), (0.5, 0.0)),), internal=(), batches=None,
            marker=1):
    s = Stream()
    b = block(string(name)) + i32(version) + b'0'    # mName, mVersion, mToolProps: none
    if version >= 22:
        b += i32(len(internal))
        for resource, type_symbol, body in internal:
            b += s.symbol(resource) + u64(type_symbol) + block(body)
    b += u32(0 if skip is None else marker)
    if skip is not None:
        b += block(skip)
    b += block(mesh_data(s, transforms, batches or [batch()]))
    debug = u32(0) * s.symbols
    pixels = vertex_bytes()
    head = u32(0x4D535635) + u32(len(b)) + u32(len(debug)) + u32(len(pixels)) + u32(0)
    return head + b + debug + pixels

def write(file, data):
    with open(os.path.join(HERE, file), 'wb') as out:
        out.write(data)

write('boat_v21.d3dmesh', d3dmesh('boat_v21.d3dmesh', 21))
write('boat_v25.d3dmesh', d3dmesh('boat_v25.d3dmesh', 25))
write('boat_v18.d3dmesh', d3dmesh('boat_v18.d3dmesh', 18))
write('boat_v26.d3dmesh', d3dmesh('boat_v26.d3dmesh', 26))
# The flag announces one block, skipped whole whatever it holds.
write('boat_legacy_block.d3dmesh', d3dmesh('boat_legacy_block.d3dmesh', 25, skip=u32(7) + b'legacy bytes'))
write('boat_legacy_empty.d3dmesh', d3dmesh('boat_legacy_empty.d3dmesh', 25, skip=b'', marker=0xFFFFFFFF))
# Four transform slots: position 4 is outside them.
write('boat_transform_4.d3dmesh',
      d3dmesh('boat_transform_4.d3dmesh', 25, transforms=((4, (2.0, 2.0), (0.0, 0.0)),)))
# Two strings named alike and one object of a type nobody knows.
write('boat_internal.d3dmesh',
      d3dmesh('boat_internal.d3dmesh', 25,
              internal=(('res', STRING_TYPE_MARKER, string('first')),
                        ('res', STRING_TYPE_MARKER, string('second')),
                        ('lost', UNKNOWN_TYPE, b'never read'))))
# A good batch, then one reaching past the three indices or the three
# vertices: the second is reported and dropped.
for file, bad in (('boat_batch_start.d3dmesh', batch(start=1)),
                  ('boat_batch_triangles.d3dmesh', batch(triangles=2)),
                  ('boat_batch_vertex.d3dmesh', batch(vertices=(0, 3))),
                  ('boat_batch_vertex_order.d3dmesh', batch(vertices=(2, 1)))):
    write(file, d3dmesh(file, 25, batches=[batch(), bad]))
# One batch per row of the derived bits: texture slots as stored, usage bits.
# -1 alone leaves both slots empty; keys 1, 7 then -1 set slot 1 and drop 7.
BATCH_BITS = [
    ((), 3),
    (((1, 5), (7, 9)), 0),
    (((1, 5),), 2),
    (((0, 3),), 2),
    (((0, 0), (1, 0)), 1),
]
write('boat_batch_bits.d3dmesh',
      d3dmesh('boat_batch_bits.d3dmesh', 25, batches=[batch(usage=usage, textures=slots(*pairs))
                                                       for pairs, usage in BATCH_BITS]))
# Versions 19 and 22 bound the internal-resource section from both sides.
write('boat_v19.d3dmesh', d3dmesh('boat_v19.d3dmesh', 19))
write('boat_v22.d3dmesh', d3dmesh('boat_v22.d3dmesh', 22))
