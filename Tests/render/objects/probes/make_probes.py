# Writes the light-probe fixtures of LightProbeDataTest.cpp from the stored
# layout, independently of the engine: current-format meta streams with an
# empty version table whose default section holds the members (name,
# version, tetrahedron count, probe count) and then the packed block:
# tetrahedra (12 floats, 4 int32 neighbours, 4 uint16 corners), vertices,
# hull rays, and per probe 27 int16 coefficients and a zero pad.
#
# The older member-wise form keeps four lists instead of the block; its
# version table names the older layout of the probe set (the test knows it
# by that CRC) and today's layouts of the records inside the lists.
#   python3 make_probes.py   (writes next to itself and into ../fuzz_inputs/light_probe)
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

QUADRATIC, CUBIC = 0xFFFE, 0xFFFF


def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def block(body): return u32(len(body) + 4) + body
def string(text): return u32(len(text)) + text.encode()


def tetrahedron(rows, neighbours, corners):
    assert len(rows) == 3 and all(len(r) == 4 for r in rows)
    return (b''.join(f32(v) for r in rows for v in r) + b''.join(i32(n) for n in neighbours) +
            b''.join(struct.pack('<H', c) for c in corners))


def point(v): return b''.join(f32(c) for c in v)


def probe_sh(red, green, blue):
    return b''.join(struct.pack('<9h', *channel) for channel in (red, green, blue)) + struct.pack('<h', 0)


def meta_stream(default):
    # Current format, empty version table, no debug or asynchronous data.
    return u32(0x4D535635) + u32(len(default)) + u32(0) + u32(0) + u32(0) + default


def probe_file(name, tetrahedra, vertices, rays, sh, version=1, counts=None, cut=0):
    t_count, p_count = counts if counts else (len(tetrahedra), len(vertices))
    members = block(string(name)) + i32(version) + i32(t_count) + i32(p_count)
    packed = b''.join(tetrahedra) + b''.join(point(v) for v in vertices)
    packed += b''.join(point(r) for r in rays) + b''.join(sh)
    return meta_stream(members + packed[:len(packed) - cut])


# The unit corner: points on the three axes and the origin. Inside, the
# weights of corners 0, 1, 2 are x, y, z (rows of the identity, taken from
# the origin, corner 3). Across the slanted face lies an outer cell that
# sweeps that face along (1, 1, 1)/sqrt(3): t = (x + y + z - 1)/sqrt(3) is the
# root of sqrt(3) t + (1 - x - y - z) = 0 (F = 0).
VERTICES = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (0, 0, 0)]
S = 1 / math.sqrt(3)
RAYS = [(S, S, S)] * 3 + [(-S, -S, -S)]
IDENTITY_ROWS = [(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0)]
SWEEP_ROWS = [(0, 0, 0, 0), (0, 0, 0, math.sqrt(3)), (-1, -1, -1, 1)]


def coefficients(probe):
    # Probe i: red k = 1000 (i + 1) + k, green its negative, blue 32767 at k = 0.
    red = [1000 * (probe + 1) + k for k in range(9)]
    return probe_sh(red, [-r for r in red], [32767] + [0] * 8)


SH = [coefficients(i) for i in range(4)]


def corner_file(name='corner.probe', corners=(0, 1, 2, 3), outer=(0, 1, 2, QUADRATIC), counts=None, cut=0):
    tetrahedra = [tetrahedron(IDENTITY_ROWS, (-1, -1, -1, 1), corners),
                  tetrahedron(SWEEP_ROWS, (-1, -1, -1, 0), outer)]
    return probe_file(name, tetrahedra, VERTICES, RAYS, SH, counts=counts, cut=cut)


def cycle_file():
    # Three cells over the same corner in turned corner orders, each leading
    # to the next across the face opposite corner 3: a point outside all of
    # them walks round until its steps run out.
    orders = [(0, 1, 2), (1, 2, 0), (2, 0, 1)]
    axes = [(1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0)]
    tetrahedra = [tetrahedron([axes[c] for c in order], (-1, -1, -1, (i + 1) % 3), order + (3,))
                  for i, order in enumerate(orders)]
    return probe_file('cycle.probe', tetrahedra, VERTICES, RAYS, SH)


# ---- The older member-wise form ------------------------------------------

def symbol(type_name):
    return crc64(type_name.lower().encode())


def version_crc(blocked, members):
    # A layout's CRC: four bytes of its blocked state, then per member its
    # name, its type's symbol and its blocked state, over standard CRC-32.
    crc = zlib.crc32(bytes([0xFF if blocked else 0] * 4), 0)
    for name, type_name, member_blocked in members:
        crc = zlib.crc32(name.encode(), crc)
        crc = zlib.crc32(struct.pack('<Q', symbol(type_name)), crc)
        crc = zlib.crc32(bytes([1 if member_blocked else 0]), crc)
    return crc


VECTOR3 = (False, [('x', 'float', False), ('y', 'float', False), ('z', 'float', False)])
TETRAHEDRA = (True, [('mPointIndex', 'SArray<int,4>', True), ('mNeighbourIndex', 'SArray<int,4>', True),
                     ('mMatrix', 'Matrix4', False)])
PROBE_SH = (True, [('mRed', 'SArray<float,9>', True), ('mGreen', 'SArray<float,9>', True),
                   ('mBlue', 'SArray<float,9>', True)])
OLDER_PROBES = (True, [('mName', 'String', True), ('mVersion', 'int', False),
                       ('mTetrahedra', 'DCArray<LightProbeData::Tetrahedra>', True),
                       ('mVertices', 'DCArray<Vector3>', True), ('mHullRays', 'DCArray<Vector3>', True),
                       ('mProbeSH', 'DCArray<LightProbeData::ProbeSH>', True)])
OLDER_PROBES_CRC = version_crc(*OLDER_PROBES)


def older_probe_file(name, tetrahedra, vertices, rays, sh):
    # tetrahedra: (corners, neighbours, 16 matrix elements in row order);
    # sh: (red, green, blue) lists of 9 floats.
    table = [('LightProbeData', OLDER_PROBES_CRC), ('LightProbeData::Tetrahedra', version_crc(*TETRAHEDRA)),
             ('LightProbeData::ProbeSH', version_crc(*PROBE_SH)), ('Vector3', version_crc(*VECTOR3))]
    header = u32(len(table)) + b''.join(struct.pack('<QI', symbol(t), crc) for t, crc in table)
    members = block(string(name)) + i32(0)
    members += block(i32(len(tetrahedra)) + b''.join(
        block(b''.join(i32(c) for c in corners)) + block(b''.join(i32(n) for n in neighbours)) +
        b''.join(f32(v) for v in matrix) for corners, neighbours, matrix in tetrahedra))
    members += block(i32(len(vertices)) + b''.join(point(v) for v in vertices))
    members += block(i32(len(rays)) + b''.join(point(r) for r in rays))
    members += block(i32(len(sh)) + b''.join(b''.join(block(b''.join(f32(v) for v in channel)) for channel in probe)
                                           for probe in sh))
    return u32(0x4D535635) + u32(len(members)) + u32(0) + u32(0) + header + members


def older_corner_file():
    # The unit corner again; each matrix holds its three rows as columns.
    def columns(rows):
        return [rows[r][c] if r < 3 else 0.0 for c in range(4) for r in range(4)]
    tetrahedra = [((0, 1, 2, 3), (-1, -1, -1, 1), columns(IDENTITY_ROWS)),
                  ((0, 1, 2, QUADRATIC), (-1, -1, -1, 0), columns(SWEEP_ROWS))]
    # Red k of probe i is (i + 1) + k / 10, in stored units of 32/32767
    # once converted; blue 0 is 40, clamped to 32.
    sh = [([(i + 1) + k / 10 for k in range(9)], [-((i + 1) + k / 10) for k in range(9)], [40.0] + [0.0] * 8)
          for i in range(4)]
    return older_probe_file('older_corner.probe', tetrahedra, VERTICES, RAYS, sh)


def write(folder, file, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, file), 'wb') as out:
        out.write(data)


def main():
    write(HERE, 'corner.probe', corner_file())
    write(HERE, 'cycle.probe', cycle_file())
    write(HERE, 'empty.probe', probe_file('empty.probe', [], [], [], []))
    write(HERE, 'older_corner.probe', older_corner_file())
    print('older layout CRC: 0x%08X' % OLDER_PROBES_CRC)

    # Saved inputs of the probe fuzzer (also refused by the tests): what a
    # damaged file may claim.
    saved = os.path.join(HERE, '..', 'fuzz_inputs', 'light_probe')
    write(saved, 'corner_past_the_points.probe', corner_file(corners=(0, 1, 2, 4)))
    write(saved, 'outer_corner_past_the_points.probe', corner_file(outer=(0, 9, 2, CUBIC)))
    write(saved, 'inner_corner_marked_0xfffd.probe', corner_file(corners=(0, 1, 2, 0xFFFD)))
    write(saved, 'huge_counts.probe', corner_file(counts=(0x7FFFFFFF, 0x7FFFFFFF)))
    write(saved, 'negative_count.probe', corner_file(counts=(-1, 4)))
    write(saved, 'block_cut_short.probe', corner_file(cut=20))
    write(saved, 'one_probe_claimed_more.probe', corner_file(counts=(2, 5)))
    write(saved, 'older_corner.probe', older_corner_file())


if __name__ == '__main__':
    main()
