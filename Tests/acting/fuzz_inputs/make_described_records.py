# Writes the saved inputs of the described-records fuzzer from the stored
# layout, independently of the engine: a type byte (0 idle slot defaults,
# 1 sound event bank map, 2 sound event name, 3 math values, 4 render
# object base, 5 camera, 6 skeleton instance, 7 rectangle, 8 five-word bit
# set, 9 idle transition, 10 phoneme key, 11 int array, 12 three-word
# fixed array, 13 style guide override map, 14 language-resource proxy,
# 15 sound ambience, 17 dialog bank wave map, 18 bus tree), then a
# current-format meta
# stream ("5VSM", an empty version table) holding the members in order.
# Structs, a base class and the map are blocked (a 32-bit size that counts
# itself); numbers, symbols and what a container holds (its keys, its
# arrays and their strings) are not. Also writes files whose counts and
# sizes lie.
#   python3 make_described_records.py   (writes into described_records/)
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
def string(text): return u32(len(text)) + text.encode()
def symbol(name): return struct.pack('<Q', crc64(name.lower().encode()) if name else 0)
def boolean(v): return b'1' if v else b'0'

def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body

def transition(time, style): return block(f32(time) + i32(style))

def idle(transitions, priority, name):
    body = b''.join(transition(t, s) for t, s in transitions) + i32(priority) + symbol(name)
    return bytes([0]) + meta_file(body)

def bank_map(entries, load_all, count=None, bank_count=None):
    pairs = b''
    for name, banks in entries:
        listed = u32(len(banks) if bank_count is None else bank_count) + b''.join(string(b) for b in banks)
        pairs += string(name) + listed
    n = len(entries) if count is None else count
    return bytes([1]) + meta_file(block(u32(n) + pairs) + boolean(load_all))

# The name's one member is its base, which holds the identifier.
def event_name(guid): return bytes([2]) + meta_file(block(symbol(guid)))

def floats(*values): return b''.join(f32(v) for v in values)

# Bounding box (24 bytes), float range, quaternion and vector unblocked;
# sphere (16), transform (28), bit set (one word) and SArray<int,3> (three
# ints, no count) each in a block.
def math_values(sphere_block=None):
    sphere = floats(0.5, 0.25, 0.125, 4.0)
    body = (floats(-1, -2, -3, 1, 2, 3)
            + (block(sphere) if sphere_block is None else u32(sphere_block) + sphere)
            + block(floats(0, 0.5, 0, 0.75, 10, 20, 30))
            + floats(0.85, 1.15)
            + block(u32(0xA5A5000F))
            + floats(0.1, 0.2, 0.3, 0.9)
            + block(i32(7) + i32(-1) + i32(65536))
            + floats(-5, 6, -7))
    return bytes([3]) + meta_file(body)

# A camera's 27 members, none in a block: field of view and its scale, the
# clip planes, eight depth-of-field floats and its switch, then the colour,
# levels and radial-blur effects (each switch first; colours r, g, b, a).
def camera(lens, dof, dof_on, color_on, color, opacity, levels_on, levels, blur_on, blur, tint, tint_scale):
    body = (floats(*lens) + floats(*dof) + boolean(dof_on) + boolean(color_on) + floats(*color) + floats(opacity)
            + boolean(levels_on) + floats(*levels) + boolean(blur_on) + floats(*blur) + floats(*tint)
            + floats(*tint_scale))
    return bytes([5]) + meta_file(body)

# A skeleton instance: the skeleton handle in a block (its name, then the
# type's Symbol), then the node records in a block: the count, then per
# record its node in a block (name, flags, local and global transforms in
# blocks, rotation x y z w then translation).
def skeleton_instance(skeleton, nodes, count=None):
    handle = symbol(skeleton) + (symbol('Skeleton') if skeleton else b'')
    records = b''
    for name, flags, local in nodes:
        node = symbol(name) + u32(flags) + block(floats(*local)) + block(floats(0, 0, 0, 1, 0, 0, 0))
        records += block(node)
    n = len(nodes) if count is None else count
    return bytes([6]) + meta_file(block(handle) + block(i32(n) + records))

LIT = camera((50, 2, 0.5, 80), (1, 2, 3, 4, 5, 6, 7, 8), True, True, (0.5, 0.25, 0, 1), 0.75, True, (0.125, 0.875, 1.5),
             True, (0.25, 0.5, 1.5), (0, 1, 0, 0.5), (1.25, 2))
KEEPER = [('hip', 0, (0, 0, 0, 1, 0, 1, 0)), ('head', 3, (0, 1, 0, 0, 0, 0.5, 0))]

STYLE7 = [(0.5, 7), (0.25, 4), (-1.0, 1)]

FILES = {
    'idle_style7.rec': idle(STYLE7, 42, 'Fidgets'),
    'idle_unset.rec': idle([(-1.0, 1)] * 3, -99999, ''),
    'idle_truncated.rec': idle(STYLE7, 42, 'Fidgets')[:-5],
    # The first transition's block claims more bytes than the file holds.
    'idle_block_too_long.rec': bytes([0]) + meta_file(u32(0x7FFFFFF0) + f32(0.5) + i32(7)),
    'bankmap_harbour.rec': bank_map([('harbour', ['sea.bank', 'gulls.bank']), ('cellar', [])], True),
    'bankmap_empty.rec': bank_map([], False),
    'bankmap_huge_count.rec': bank_map([('harbour', ['sea.bank'])], False, count=0x7FFFFFFF),
    'bankmap_negative_count.rec': bank_map([('harbour', ['sea.bank'])], False, count=0xFFFFFFFF),
    'bankmap_huge_bank_count.rec': bank_map([('harbour', ['sea.bank'])], False, bank_count=0x10000000),
    'eventname_storm.rec': event_name('storm-guid'),
    'eventname_short.rec': event_name('storm-guid')[:-3],
    'math_values.rec': math_values(),
    'math_values_short.rec': math_values()[:-6],
    # The sphere's block claims 8 bytes fewer than it holds.
    'math_values_sphere_block_short.rec': math_values(sphere_block=12),
    'camera_lit.rec': LIT,
    'camera_short.rec': LIT[:-3],
    'skeleton_instance_keeper.rec': skeleton_instance('keeper.skl', KEEPER),
    'skeleton_instance_huge_count.rec': skeleton_instance('keeper.skl', KEEPER, count=0x7FFFFFFF),
}

# A render object's base part (type byte 4): one block holding the name,
# the layer, the dirty bits and the category; the scene is never stored.
def render_base(name, layer, dirty, category):
    return bytes([4]) + meta_file(block(symbol(name) + i32(layer) + u32(dirty) + u32(category)))

FILES.update({
    'render_base_lamp.rec': render_base('keeper_lamp', -3, 0x41, 0x30004),
    'render_base_short.rec': render_base('keeper_lamp', -3, 0x41, 0x30004)[:-2],
})

# Small records, none of them in a block: a rectangle as left, right, top,
# bottom; a bit set as its words; a transition as its time and style; a
# phoneme key as its name and four floats.
def rect(left, right, top, bottom): return bytes([7]) + meta_file(i32(left) + i32(right) + i32(top) + i32(bottom))
def bit_set5(*words): return bytes([8]) + meta_file(b''.join(u32(w) for w in words))
def idle_transition(time, style): return bytes([9]) + meta_file(f32(time) + i32(style))
def phoneme_key(name, *values): return bytes([10]) + meta_file(symbol(name) + floats(*values))

FILES.update({
    'rect_1324.rec': rect(1, 3, 2, 4),
    'rect_short.rec': rect(1, 3, 2, 4)[:-1],
    'bitset5_words.rec': bit_set5(1, 0x80000000, 0, 0xFFFFFFFF, 5),
    'bitset5_four_words.rec': bit_set5(1, 2, 3, 4),
    'transition_style7.rec': idle_transition(0.5, 7),
    'transition_short.rec': idle_transition(0.5, 7)[:-2],
    'phoneme_key_aa.rec': phoneme_key('AA', 0.1, 0, 0, 1.0),
    'phoneme_key_short.rec': phoneme_key('AA', 0.1, 0, 0, 1.0)[:-3],
})

# An int array as its count and its ints; a fixed array of three words as
# the words alone.
def int_array(values, count=None):
    return bytes([11]) + meta_file(i32(len(values) if count is None else count) + b''.join(i32(v) for v in values))
def word_triple(*words): return bytes([12]) + meta_file(b''.join(u32(w) for w in words))

FILES.update({
    'int_array_three.rec': int_array([7, -2, 0x01020304]),
    'int_array_empty.rec': int_array([]),
    'int_array_huge_count.rec': int_array([1, 2], count=0x7FFFFFFF),
    'int_array_negative_count.rec': int_array([1], count=-1),
    'word_triple.rec': word_triple(1, 0x80000000, 0xDEADBEEF),
    'word_triple_short.rec': word_triple(1, 2, 3)[:-5],
})

# A style guide override map: its one member, the map, in a block: the
# count, then per entry the guide and its replacement as handles of a
# known type (the name's Symbol alone, 0 for none), none in a block.
def guide_map(entries, count=None):
    pairs = b''.join(symbol(guide) + symbol(replacement) for guide, replacement in entries)
    return bytes([13]) + meta_file(block(u32(len(entries) if count is None else count) + pairs))

OVERRIDES = [('house.style', 'harbour.style'), ('fog.style', '')]

FILES.update({
    'guide_map_two.rec': guide_map(OVERRIDES),
    'guide_map_empty.rec': guide_map([]),
    'guide_map_huge_count.rec': guide_map(OVERRIDES, count=0x7FFFFFFF),
    'guide_map_short.rec': guide_map(OVERRIDES)[:-4],
})

# A language-resource proxy as its 32-bit id alone.
def language_proxy(id_bytes): return bytes([14]) + meta_file(id_bytes)

FILES.update({
    'language_proxy_7.rec': language_proxy(i32(7)),
    'language_proxy_none.rec': language_proxy(i32(-1)),
    'language_proxy_short.rec': language_proxy(i32(7)[:2]),
})

# A sound ambience: its events blocked (the count, then per event the name
# blocked twice around its identifier, the play chance, and four ranges
# as min, max, not blocked).
def ambience_event(guid, chance, ranges):
    return block(block(symbol(guid))) + f32(chance) + b''.join(f32(lo) + f32(hi) for lo, hi in ranges)

# The "ambience" file itself; its fuzz input is the file after its record
# byte.
def ambience_file(events, cut=0, count=None):
    body = block(i32(len(events) if count is None else count) + b''.join(events))
    return meta_file(body[:len(body) - cut])

def ambience(events, cut=0, count=None): return bytes([15]) + ambience_file(events, cut, count)

HARBOUR = [ambience_event('{gulls}', 40.0, [(5, 20), (1, 2), (-12, -3), (0.5, 1)]),
           ambience_event('{bell}', 100.0, [(10, 15), (10, 15), (0, 0), (0, 0)])]

FILES.update({
    'ambience_empty.rec': ambience([]),
    'ambience_harbour.rec': ambience(HARBOUR),
    'ambience_short.rec': ambience(HARBOUR, cut=6),
    'ambience_huge_count.rec': ambience(HARBOUR, count=0x7FFFFFFF),
    'ambience_negative_count.rec': ambience(HARBOUR, count=-2),
})

# A dialog bank's wave map: the map blocked (the count, then per wave its
# name's Symbol, its length and its file name blocked, the entry itself
# not blocked).
def wave_map(entries, count=None, cut=0, name_length=None):
    waves = b''
    for name, length, file in entries:
        text = file.encode()
        waves += symbol(name) + f32(length) + block(u32(len(text) if name_length is None else name_length) + text)
    n = len(entries) if count is None else count
    body = block(u32(n) + waves)
    return bytes([17]) + meta_file(body[:len(body) - cut])

KEEPER_WAVES = [('42.wav', 4.25, 'keeper_42'), ('keeper_hello.wav', 1.5, 'hello')]

FILES.update({
    'wavemap_empty.rec': wave_map([]),
    'wavemap_keeper.rec': wave_map(KEEPER_WAVES),
    'wavemap_short.rec': wave_map(KEEPER_WAVES, cut=3),
    'wavemap_huge_count.rec': wave_map(KEEPER_WAVES, count=0x7FFFFFFF),
    'wavemap_huge_name.rec': wave_map(KEEPER_WAVES[:1], name_length=0x7FFFFFF0),
})

# A bus tree, as "master.audiobus" holds it: the master bus blocked, then
# the asset map blocked (the count, then per entry the sound's and the bus's
# Symbols). A bus: its four levels, its two filter switches, its children
# blocked (the count, then per child its name and its bus, the bus not
# blocked), then its pattern collection blocked: the include and exclude
# masks each blocked (the count, then the strings), and the pre-filter
# string blocked.
def strings_block(texts, count=None):
    return block(u32(len(texts) if count is None else count) + b''.join(string(t) for t in texts))

def bus(volume=0.0, reverb=0.0, low_pass=22000.0, high_pass=0.0, low_on=False, high_on=False, children=(),
        include=(), exclude=(), pre_filter='', child_count=None, include_count=None):
    kids = b''.join(string(name) + child for name, child in children)
    n = len(children) if child_count is None else child_count
    patterns = block(strings_block(include, include_count) + strings_block(exclude) + block(string(pre_filter)))
    return (floats(volume, reverb, low_pass, high_pass) + boolean(low_on) + boolean(high_on) +
            block(u32(n) + kids) + patterns)

def bus_tree(master, asset_map, cut=0, map_count=None):
    pairs = b''.join(symbol(sound) + symbol(target) for sound, target in asset_map)
    n = len(asset_map) if map_count is None else map_count
    body = block(master) + block(u32(n) + pairs)
    return bytes([18]) + meta_file(body[:len(body) - cut])

HARBOUR_BUSES = bus(children=[
    ('music', bus(-6.0, -3.0, 8000.0, 40.0, True, True, include=['music_*'], exclude=['music_old_*'])),
    ('world', bus(0.0, -12.0, children=[
        ('ambient', bus(-3.0, low_on=True, low_pass=5000.0)),
        ('voice', bus(1.5, include=['vo_*', 'line_*'], pre_filter='dialog'))])),
])
HARBOUR_MAP = [('gulls.wav', 'ambient'), ('theme.wav', 'music')]

FILES.update({
    'audiobus_master.rec': bus_tree(HARBOUR_BUSES, HARBOUR_MAP),
    'audiobus_unset.rec': bus_tree(bus(), []),
    'audiobus_short.rec': bus_tree(HARBOUR_BUSES, HARBOUR_MAP, cut=5),
    'audiobus_huge_children.rec': bus_tree(bus(children=[('music', bus())], child_count=0x7FFFFFFF), []),
    'audiobus_huge_map.rec': bus_tree(bus(), HARBOUR_MAP, map_count=0x7FFFFFFF),
    'audiobus_huge_masks.rec': bus_tree(bus(include=['a'], include_count=0x7FFFFFFF), []),
})

if __name__ == '__main__':
    folder = os.path.join(HERE, 'described_records')
    os.makedirs(folder, exist_ok=True)
    for name, data in FILES.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)
