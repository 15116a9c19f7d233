# Writes the saved inputs of the dialog preload data and actor-to-agent
# mapper fuzzers (../fuzz_inputs/preloadpackagertd, ../fuzz_inputs/aam) from
# the stored layouts, independently of the engine.
#
# A file is a current-format meta stream: "5VSM", the sizes of the default,
# debug and asynchronous sections, an empty version table, then the default
# section. A block is a 32-bit size that counts itself, then its contents; a
# Symbol the CRC-64 of its lower-case text; a String its length, then its
# bytes. Members of a record stand bare when they are a float, an int32 or a
# Symbol and are blocked otherwise; an array or set is an int32 count, then
# its elements, each unblocked.
#
# Preload data: the resource lists (per list the chain id and its resources:
# the resource key, the resource name and type name Symbols, then the seen
# times, first and last seconds and the set of further scene names), then
# the start-node offsets (per node its id, then the covering chain's id, the
# node's start and the seconds added to the window). An id is a record of
# one Symbol, so it is blocked.
#
# Mapper: the actor map, a property set (version 2, flag word, then in a
# block the parent count, the value-type group count and per group the
# type's Symbol, the key count and per key its Symbol and value), then the
# action actors, a set of Strings.
#   python3 make_small_records.py
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402


def u32(v): return struct.pack('<I', v)
def i32(v): return struct.pack('<i', v)
def u64(v): return struct.pack('<Q', v)
def f32(v): return struct.pack('<f', v)
def block(body): return u32(len(body) + 4) + body
def symbol(text): return u64(crc64(text.lower().encode()))
def string(text): return u32(len(text.encode())) + text.encode()
def array(items, count=None): return i32(len(items) if count is None else count) + b''.join(items)


def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body


def obj_id(text): return block(symbol(text))


def resource(name, type_name, earliest, latest, scenes=()):
    key = symbol(name) + symbol(type_name)
    seen = f32(earliest) + f32(latest) + block(array([symbol(s) for s in scenes]))
    return block(key) + block(seen)


def resource_list(chain, resources, count=None):
    return obj_id(chain) + block(array(resources, count))


def start_node(node, chain, start, extension):
    return obj_id(node) + block(obj_id(chain) + f32(start) + f32(extension))


def preload_data(lists, offsets, lists_count=None):
    return meta_file(block(array(lists, lists_count)) + block(array(offsets)))


HARBOUR = [
    resource_list('chain-1', [resource('r1.prop', 'class PropertySet', 0.0, 1.0),
                              resource('r2.prop', 'class PropertySet', 2.0, 3.0, ['dock.scene', 'pier.scene'])]),
    resource_list('chain-2', [resource('gull.wav', 'class NoSuchType', 0.5, 0.5)]),
]
OFFSETS = [start_node('node-5', 'chain-1', 1.5, 2.0), start_node('node-5', 'chain-2', 0.0, 0.0),
           start_node('chain-1', 'chain-2', 4.0, 1.0)]

# Seen times and a node start of no number (a quiet NaN), of resources
# whose type the engine knows by the name "PropertySet".
NAN = float('nan')
NAN_TIMES = [resource_list('chain-9', [resource('r1.prop', 'PropertySet', NAN, 1.0),
                                       resource('r2.prop', 'PropertySet', 2.0, NAN)])]

PRELOAD = {
    'nan-seen-times.preloadpackagertd': preload_data(NAN_TIMES, [start_node('node-8', 'chain-9', NAN, 0.0)]),
    'layout-harbour.preloadpackagertd': preload_data(HARBOUR, OFFSETS),
    'layout-empty.preloadpackagertd': preload_data([], []),
    'negative-list-count.preloadpackagertd': preload_data(HARBOUR, OFFSETS, lists_count=-2),
    'list-count-past-the-data.preloadpackagertd': preload_data(HARBOUR, OFFSETS, lists_count=0x7FFFFFFF),
    'resource-count-past-the-data.preloadpackagertd':
        preload_data([resource_list('chain-1', [resource('r1.prop', 'class PropertySet', 0, 1)], count=50000)], []),
    'cut-in-an-offset.preloadpackagertd': preload_data(HARBOUR, OFFSETS)[:-6],
}


def property_set(groups, flags=0x40):
    """groups: [(type name, [(key, value bytes)])]"""
    body = i32(0) + i32(len(groups))
    for type_name, keys in groups:
        body += symbol(type_name) + i32(len(keys)) + b''.join(symbol(k) + v for k, v in keys)
    return i32(2) + u32(flags) + block(body)


def mapper(groups, actions, action_count=None):
    return meta_file(block(property_set(groups)) + block(array([string(a) for a in actions], action_count)))


CAST = [('String', [('HARBOURMASTER', string('Harbour Master')), ('ZED', string('Old Zed'))]),
        ('int32', [('SILENT', i32(3))])]

MAPPERS = {
    'layout-cast.aam': mapper(CAST, ['gull', 'Crowd']),
    'layout-empty.aam': mapper([], []),
    'negative-action-count.aam': mapper(CAST, ['gull'], action_count=-1),
    'action-count-past-the-data.aam': mapper(CAST, ['gull'], action_count=1 << 30),
    'cut-in-an-action.aam': mapper(CAST, ['gull', 'Crowd'])[:-3],
}


def main():
    for folder, files in (('preloadpackagertd', PRELOAD), ('aam', MAPPERS)):
        saved = os.path.join(HERE, '..', 'fuzz_inputs', folder)
        os.makedirs(saved, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(saved, name), 'wb') as out:
                out.write(data)


if __name__ == '__main__':
    main()
