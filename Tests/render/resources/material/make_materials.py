# Writes the material fixtures of K3MaterialDataTest.cpp from the stored
# layout, independently of the engine: property sets ("prop", current
# format, an empty version table) whose key "__K3MaterialData__" holds one
# compiled material: its listed members, the entry count and, per entry, its
# index and the entry's members. Also writes sets that lie about their
# entries, and the saved inputs of the material-data fuzzer.
#   python3 make_materials.py   (writes next to itself)
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402

def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v)
def block(body): return u32(len(body) + 4) + body
def crc(text): return crc64(text.lower().encode()) if text else 0

class Stream:
    # A Symbol is its 8 bytes; its text goes to the debug section, stored
    # empty, one word per Symbol.
    def __init__(self):
        self.symbols = 0

    def symbol(self, text):
        self.symbols += 1
        return u64(crc(text))

    def file(self, body, cut=0):
        body = body[:len(body) - cut]
        debug = u32(0) * self.symbols
        return u32(0x4D535635) + u32(len(body)) + u32(len(debug)) + u32(0) + u32(0) + body + debug

def array(records): return block(i32(len(records)) + b''.join(records))   # a DCArray member
def bits(word): return block(u32(word))                                  # a bit set member

# Records, members in stored order. Defaults as a new element holds them.
def parameter(s, name, property_type=-1, value_type=-1, flags=0, vs=-1, ps=-1, pre=-1, nested=-1):
    return s.symbol(name) + i32(property_type) + i32(value_type) + u32(flags) + i32(vs) + i32(ps) + i32(pre) + i32(nested)

def texture(s, name, file, property_type=-1, types=0, first=0, count=0, index=-1, nested=-1):
    stem = file.rsplit('.', 1)[0]
    return (s.symbol(name) + s.symbol(file) + s.symbol(stem) + i32(property_type) + bits(types) +
            u32(first) + u32(count) + i32(index) + i32(nested))

def transform(s, prefix, row0_vs=-1, row1_vs=-1, row0_ps=-1, row1_ps=-1, pre0=-1, pre1=-1, nested=-1):
    # Stage 0 rows, then stage 1 rows.
    return s.symbol(prefix) + b''.join(i32(v) for v in (row0_vs, row1_vs, row0_ps, row1_ps, pre0, pre1, nested))

def nested_material(s, name): return block(s.symbol(name))   # a typed handle: its name
def pre_shader(value_type, offset, vs=-1, ps=-1): return i32(value_type) + i32(offset) + i32(vs) + i32(ps)
def static_parameter(s, name, nested=-1): return s.symbol(name) + i32(nested)
def texture_param(param_type, value_type, vs=-1, ps=-1): return i32(param_type) + i32(value_type) + i32(vs) + i32(ps)
def pass_data(pass_type, blend_mode, material_crc): return i32(pass_type) + i32(blend_mode) + u64(material_crc)

def entry(params=(), textures=(), transforms=(), nested=(), pre_shaders=(), statics=(), texture_params=(),
          passes=(), blend_modes=0, material_passes=0, channels=0, inputs=0, optional=0, program=b'',
          flags=0, sizes=(0, 0), pre_size=0):
    b = array(params) + array(textures) + array(transforms) + array(nested) + array(pre_shaders)
    b += array(statics) + array(texture_params) + array(passes)
    b += bits(blend_modes) + bits(material_passes) + bits(channels) + bits(inputs) + bits(optional)
    b += block(i32(len(program)) + program)                    # mPreShaderBuffer
    b += u32(flags) + u32(sizes[0]) + u32(sizes[1]) + u32(pre_size)
    return b

def material_data(s, name, runtime_name, renames, entries, flags=0, version=1, legacy_texture='',
                  legacy_blend=''):
    # entries: (stored index, entry bytes) in stored order
    b = s.symbol(name) + s.symbol(runtime_name) + s.symbol(legacy_texture) + s.symbol(legacy_blend)
    # Renames sorted by the Symbol of their key, as the runtime searches them.
    ordered = sorted(renames, key=lambda pair: crc(pair[0]))
    b += array([s.symbol(key) + s.symbol(runtime) for key, runtime in ordered])
    b += u32(flags) + i32(version)
    b += u32(len(entries)) + b''.join(u32(index) + body for index, body in entries)
    return b

def property_set(s, value):
    # Version 2, no flags; no parents, one group of one key.
    body = i32(0)
    body += u32(1) + u64(crc('K3MaterialData')) + u32(1) + s.symbol('__K3MaterialData__') + value
    return i32(2) + u32(0) + block(body)

def boat_entries(s):
    # The boat's hull: a colour, a specular power and a colour the
    # pre-shader fades with time, a texture with one size parameter, a
    # transform, a nested trim material; drawn in Main and ShadowMap.
    high = entry(
        params=[parameter(s, 'HullColor', value_type=4, ps=0),
                parameter(s, 'SpecularPower', property_type=2, value_type=0, flags=1, ps=4),
                parameter(s, 'FadeColor', value_type=4, ps=8, pre=0),
                parameter(s, 'TrimGloss', property_type=0, value_type=0, ps=5, nested=0)],
        textures=[texture(s, 'HullTexture', 'boat_hull.d3dtx', types=0x1, first=0, count=1, index=0),
                  texture(s, 'ToonRamp', 'boat_ramp.d3dtx', property_type=0, types=0x20, index=1)],
        transforms=[transform(s, 'Hull UV', row0_ps=12, row1_ps=16, pre0=4, pre1=8)],
        nested=[nested_material(s, 'boat_trim.prop')],
        pre_shaders=[pre_shader(3, 0, ps=8)],
        statics=[static_parameter(s, 'UseDetail')],
        texture_params=[texture_param(1, 1, ps=20)],
        passes=[pass_data(0, 0, 0x1122334455667788), pass_data(4, 0, 0x99AABBCCDDEEFF00)],
        blend_modes=0x1, material_passes=0x11, channels=0x4A, inputs=0x20004, optional=0x1,
        program=bytes(range(1, 13)), flags=0x3, sizes=(0, 24), pre_size=12)
    low = entry(
        params=[parameter(s, 'HullColor', value_type=4, ps=0)],
        passes=[pass_data(0, 1, 0x42)],
        blend_modes=0x2, material_passes=0x1, channels=0x40, sizes=(0, 4))
    return high, low

def write(file, data, folder=HERE):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, file), 'wb') as out:
        out.write(data)

def material_file(entries_of, cut=0, **kwargs):
    s = Stream()
    entries = entries_of(s)
    value = material_data(s, 'boat_hull', 'boat_hull Runtime',
                          [('Material - Specular Power', 'Hull Shine'), ('Material - Blend Mode', 'Hull Blend')],
                          entries, **kwargs)
    return s.file(property_set(s, value), cut)

def main():
    write('boat_hull.prop', material_file(lambda s: list(enumerate(boat_entries(s))), flags=0x10))
    # A file from before the version was kept: the value says 0.
    write('boat_hull_version_0.prop', material_file(lambda s: list(enumerate(boat_entries(s))), version=0))
    # One entry, the second: the first stays empty.
    write('only_entry_1.prop', material_file(lambda s: [(1, boat_entries(s)[0])]))
    # The entries stored in the other order.
    write('entries_reversed.prop', material_file(lambda s: [(1, boat_entries(s)[1]), (0, boat_entries(s)[0])]))
    # Property rows that name no row of their tables, and a later parameter
    # of one property.
    def odd_rows(s):
        return [(0, entry(params=[parameter(s, 'A', property_type=7), parameter(s, 'B', property_type=-2),
                                  parameter(s, 'C', property_type=2), parameter(s, 'D', property_type=6),
                                  parameter(s, 'E', property_type=2), parameter(s, 'F', property_type=0x7FFFFFFF)],
                          textures=[texture(s, 'T0', 't0.d3dtx', property_type=1),
                                    texture(s, 'T1', 't1.d3dtx', property_type=0),
                                    texture(s, 'T2', 't2.d3dtx', property_type=-7)]))]
    write('odd_property_rows.prop', material_file(odd_rows))
    # Refused: an entry index of 2, three entries, and an entry cut short.
    write('bad_entry_index.prop', material_file(lambda s: [(0, boat_entries(s)[0]), (2, boat_entries(s)[1])]))
    write('bad_entry_count.prop', material_file(lambda s: [(0, boat_entries(s)[0]), (1, boat_entries(s)[1]),
                                                           (0, boat_entries(s)[1])]))
    write('cut_entry.prop', material_file(lambda s: list(enumerate(boat_entries(s))), cut=8))
    # Parameter buffers at the limits of their stages (1024 vertex and 896
    # pixel floats, 1920 for the pre-shader), and one float past each.
    def sized(sizes, pre_size):
        return lambda s: [(0, boat_entries(s)[0]), (1, entry(sizes=sizes, pre_size=pre_size))]
    write('buffers_at_limits.prop', material_file(sized((1024, 896), 1920)))
    write('vertex_buffer_past_limit.prop', material_file(sized((1025, 0), 0)))
    write('pixel_buffer_past_limit.prop', material_file(sized((0, 897), 0)))
    write('pre_shader_buffer_past_limit.prop', material_file(sized((0, 0), 1921)))

    # Saved inputs of the material-data fuzzer: the value alone in a stream.
    saved = os.path.join(HERE, '..', 'fuzz_inputs', 'material_data')
    def value_file(entries_of, **kwargs):
        s = Stream()
        value = material_data(s, 'fuzz', 'fuzz Runtime', [('Material - Blend Mode', 'Blend')], entries_of(s), **kwargs)
        return s.file(value)
    write('boat.material', value_file(lambda s: list(enumerate(boat_entries(s)))), saved)
    write('entry_index_huge.material', value_file(lambda s: [(0xFFFFFFFF, boat_entries(s)[0])]), saved)
    write('entry_count_huge.material', value_file(lambda s: [(0, boat_entries(s)[1])] * 3 + [(1, b'')] * 1), saved)
    write('odd_rows.material', value_file(odd_rows), saved)
    huge_params = bytearray(value_file(lambda s: [(0, entry(params=[parameter(s, 'X')]))]))
    at = huge_params.index(u32(8 + 4 + 32))   # the parameter array's block size
    struct.pack_into('<i', huge_params, at + 4, 0x7FFFFFF0)
    write('parameter_count_huge.material', bytes(huge_params), saved)
    huge_program = bytearray(value_file(lambda s: [(0, entry(program=b'\x01\x02\x03\x04'))]))
    at = huge_program.index(u32(12) + i32(4) + b'\x01\x02\x03\x04')
    struct.pack_into('<i', huge_program, at + 4, 0x7FFFFFF0)
    write('program_size_huge.material', bytes(huge_program), saved)
    write('parameter_buffer_huge.material', value_file(lambda s: [(0, entry(sizes=(0xFFFFFFF0, 0x20)))]), saved)

if __name__ == '__main__':
    main()
