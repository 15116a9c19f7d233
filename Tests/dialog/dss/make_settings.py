# Writes the saved inputs of the dialog system settings fuzzer
# (../fuzz_inputs/dss) from the stored layout, independently of the engine.
# A file is a current-format meta stream ("5VSM", the section sizes, an empty
# version table, no debug or asynchronous data) holding one settings record:
# the user map, then the production map, each in a block.
#
# A block is a 32-bit size that counts itself, then its contents; a Symbol
# the CRC-64 of its lower-case text. A map is an int32 count, then per group
# definition: its id base in a block (the int32 id), the int32 category, the
# int32 version and the property-set handle in a block (the set's Symbol).
#   python3 make_settings.py
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402


def u32(v): return struct.pack('<I', v)
def i32(v): return struct.pack('<i', v)
def u64(v): return struct.pack('<Q', v)
def block(body): return u32(len(body) + 4) + body
def symbol(text): return u64(crc64(text.lower().encode()))


def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body


def definition(identifier, category, name, version=2):
    return block(i32(identifier)) + i32(category) + i32(version) + block(symbol(name))


def props_map(definitions, count=None):
    return i32(len(definitions) if count is None else count) + b''.join(definitions)


def settings(user, production):
    return meta_file(block(user) + block(production))


PRESENTATION = definition(1, 1002, 'module_dlg_choice_presentation.prop')
GROUPS = [definition(4, 1001, 'nodes.prop'), definition(-1, 4, 'exchange.prop'),
          definition(4, 100, 'choices.prop'), definition(9, 1003, 'folders.prop')]


def main():
    saved = os.path.join(HERE, '..', 'fuzz_inputs', 'dss')
    os.makedirs(saved, exist_ok=True)
    files = {
        'layout-default.dss': settings(props_map([PRESENTATION]), props_map([])),
        'layout-groups.dss': settings(props_map(GROUPS), props_map([definition(2, 1000, 'all.prop')])),
        'layout-one-set-twice.dss':
            settings(props_map([definition(1, 1001, 'nodes.prop'), definition(2, 4, 'nodes.prop')]), props_map([])),
        'negative-count.dss': settings(props_map([], count=-1), props_map([])),
        'count-past-the-data.dss': settings(props_map([PRESENTATION], count=100000), props_map([])),
        'file-ends-in-a-definition.dss': meta_file(block(props_map([PRESENTATION, PRESENTATION]))[:-5]),
        'production-map-missing.dss': meta_file(block(props_map([PRESENTATION]))),
        # The highest ids leave the counter at its limit while ids are still
        # to be issued.
        'layout-ids-reach-the-counter-limit.dss':
            settings(props_map([definition(0x7FFFFFFE, 1001, 'nodes.prop'), definition(0x7FFFFFFF, 4, 'exchange.prop'),
                                definition(0, 100, 'choices.prop'), definition(1, 1003, 'folders.prop')]),
                     props_map([])),
    }
    for name, data in files.items():
        with open(os.path.join(saved, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
