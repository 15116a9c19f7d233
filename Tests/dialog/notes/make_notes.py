# Writes the saved inputs of the note fuzzer (../fuzz_inputs/note) from the
# stored layout, independently of the engine. A file is a current-format
# meta stream ("5VSM", the section sizes, no version table, no debug or
# asynchronous data) holding a note or a note collection.
#
# A block is a 32-bit size that counts itself, then its contents; a String
# its length, then its bytes; a Symbol the CRC-64 of its lower-case text.
# int32, uint8, uint16 and Symbol members take no block; every other
# member, base entries among them, is blocked.
#
# An entry: its owner id, its identifier (the identifier base holding the
# DlgObjID), author, stamp (nine fields), category and text. A note: its
# generator counter, its own id, its name, the entry count and the entries.
# A collection: its generator counter, the note count and the notes.
#   python3 make_notes.py
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402


def u32(v): return struct.pack('<I', v)
def i32(v): return struct.pack('<i', v)
def block(body): return u32(len(body) + 4) + body
def string(text): return u32(len(text)) + text.encode()
def symbol(text): return struct.pack('<Q', crc64(text.lower().encode()))


def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body


def entry(uid, identifier, author, text, category='Dialog'):
    stamp = bytes([5, 4, 3, 11, 6, 126, 2]) + struct.pack('<H', 300) + bytes([0])
    return (block(i32(uid)) + block(block(symbol(identifier))) + block(string(author)) + block(stamp) +
            block(string(category)) + block(string(text)))


def note(counter, uid, name, entries, count=None):
    return (block(i32(counter)) + block(i32(uid)) + block(string(name)) +
            i32(len(entries) if count is None else count) + b''.join(entries))


def collection(counter, notes, count=None):
    return block(i32(counter)) + i32(len(notes) if count is None else count) + b''.join(notes)


def write(folder, file_name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, file_name), 'wb') as out:
        out.write(data)


def main():
    first = entry(7, 'entry-a', 'Ada', 'Too long a pause.')
    second = entry(3, 'entry-b', 'Ben', 'Swell here.', 'Music')
    harbour = note(8, 5, 'harbour', [first, second])
    docks = note(1, 2, 'docks', [])
    saved = os.path.join(HERE, '..', 'fuzz_inputs', 'note')
    files = {
        'layout-note.note': meta_file(harbour),
        'layout-collection.note': meta_file(collection(9, [harbour, docks])),
        'duplicate-note-id.note': meta_file(collection(9, [harbour, note(1, 5, 'again', [first])])),
        'negative-note-count.note': meta_file(collection(9, [], count=-1)),
        'note-count-past-the-data.note': meta_file(collection(9, [docks], count=100000)),
        'negative-entry-count.note': meta_file(note(8, 5, 'harbour', [first], count=-3)),
        'entry-count-past-the-data.note': meta_file(note(8, 5, 'harbour', [first], count=0x7FFFFFFF)),
        'second-entry-cut-short.note': meta_file(note(8, 5, 'harbour', [first, second[:-5]])),
        'second-note-cut-short.note': meta_file(collection(9, [harbour, docks[:-2]])),
        # A counter behind the notes' ids: a note added after the read must
        # not take a held id.
        'counter-behind-the-note-ids.note': meta_file(collection(2, [harbour, docks])),
    }
    for file_name, data in files.items():
        write(saved, file_name, data)


if __name__ == '__main__':
    main()
