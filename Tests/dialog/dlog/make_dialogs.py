# Writes the dialog fixtures of DlgStoredTest.cpp from the stored layout,
# independently of the engine. A file is a current-format meta stream ("5VSM",
# the section sizes, a version table, no debug or asynchronous data) holding
# one dialog: its members, the folder count and the folders, the node count
# and per node its type Symbol and the node.
#
# A block is a 32-bit size that counts itself, then its contents; a String
# its length, then its bytes; a Symbol the CRC-64 of its lower-case text; a
# bool one byte, "1" or "0". int32, uint32, bool, Symbol and Flags members
# take no block; every other member, base entries among them, is blocked.
#
# The version table lists the dialog, folder and node layouts by the CRC of
# their member lists (a blocked word, then per member its name, its type's
# Symbol and its blocked byte), so a member list that differs from these
# refuses the files.
#
# The damaged dialogs are also the dialog fuzzer's saved inputs
# (../fuzz_inputs/dlog).
#   python3 make_dialogs.py
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
from stored_symbols import crc64   # noqa: E402


def u32(v): return struct.pack('<I', v)
def i32(v): return struct.pack('<i', v)
def u64(v): return struct.pack('<Q', v)
def block(body): return u32(len(body) + 4) + body
def string(text): return u32(len(text)) + text.encode()
def symbol_crc(text): return crc64(text.lower().encode())
def symbol(text): return u64(symbol_crc(text))
def boolean(v): return b'1' if v else b'0'


def layout_crc(members):
    crc = zlib.crc32(b'\xff' * 4, 0)
    for name, type_name, blocked in members:
        crc = zlib.crc32(name.encode(), crc)
        crc = zlib.crc32(u64(symbol_crc(type_name)), crc)
        crc = zlib.crc32(bytes([1 if blocked else 0]), crc)
    return crc


DIALOG = [('Baseclass_DlgObjIDOwner', 'DlgObjIDOwner', True), ('Baseclass_TaskOwner', 'TaskOwner', True),
          ('mName', 'String', True), ('mVersion', 'int32', False), ('mDefFolderID', 'DlgObjID', True),
          ('mLangDB', 'LanguageDB', True), ('mProjectID', 'uint32', False), ('mResourceLocationID', 'Symbol', False),
          ('mChronology', 'int32', False), ('mFlags', 'Flags', False),
          ('mDependencies', 'DependencyLoader<1>', True), ('mProdReportProps', 'PropertySet', True),
          ('mJiraRecordManager', 'JiraRecordManager', True), ('mbHasToolOnlyData', 'bool', False)]
FOLDER = [('Baseclass_DlgObjIDOwner', 'DlgObjIDOwner', True), ('Baseclass_TaskOwner', 'TaskOwner', True),
          ('mName', 'Symbol', False), ('mProdReportProps', 'PropertySet', True)]
NODE = [('Baseclass_DlgObjIDOwner', 'DlgObjIDOwner', True), ('Baseclass_TaskOwner', 'TaskOwner', True),
        ('mName', 'Symbol', False), ('mFlags', 'Flags', False), ('mChainContextTypeID', 'int32', False)]
TEXT_NODE = [('Baseclass_DlgNode', 'DlgNode', True), ('mLangResProxy', 'LanguageResProxy', True)]
TABLE = [('Dlg', DIALOG), ('DlgFolder', FOLDER), ('DlgNode', NODE), ('DlgNodeText', TEXT_NODE)]


def meta_file(default):
    table = b''.join(u64(symbol_crc(name)) + u32(layout_crc(members)) for name, members in TABLE)
    return u32(0x4D535635) + u32(len(default)) + u32(0) + u32(0) + u32(len(TABLE)) + table + default


def owner(identifier): return block(block(symbol(identifier)))   # the identifier base: its DlgObjID in a block
def task(number=0): return block(u32(number))
def property_set(): return u32(2) + u32(0) + block(u32(0) + u32(0))   # version 2, no flags, parents or keys


def empty_language_database():
    # The identity and generator bases, the line map, the registry's two
    # maps, flags, project and the id ranges.
    registry = block(u32(0)) + block(u32(0))
    return (block(i32(0)) + block(i32(0)) + block(u32(0)) + block(registry) + u32(0) + u32(0) +
            block(u32(0)))


def dependencies(names, type_name='DCArray<String>'):
    if names is None:
        return boolean(False)
    return boolean(True) + symbol(type_name) + u32(len(names)) + b''.join(string(n) for n in names)


def members(name, flags=0, chronology=0, names=None, dependency_type='DCArray<String>'):
    return (owner('dialog-1') + task() + block(string(name)) + i32(1) + block(symbol('folder-1')) +
            block(empty_language_database()) + u32(0) + symbol('') + i32(chronology) + u32(flags) +
            block(dependencies(names, dependency_type)) + block(property_set()) + block(b'') + boolean(False))


def folder(name, identifier):
    return owner(identifier) + task() + symbol(name) + block(property_set())


def text_node(name, identifier, line, flags=0, type_name='DlgNodeText'):
    node = owner(identifier) + task() + symbol(name) + u32(flags) + i32(1)
    return symbol(type_name) + block(node) + block(u32(line))


def dialog(head, folders, nodes, folder_count=None, node_count=None):
    body = head + i32(len(folders) if folder_count is None else folder_count) + b''.join(folders)
    return meta_file(body + i32(len(nodes) if node_count is None else node_count) + b''.join(nodes))


HARBOUR_FOLDERS = [folder('Docks', 'folder-1'), folder('Lighthouse', 'folder-2')]
HARBOUR_NODES = [text_node('greeting', 'node-1', 11), text_node('farewell', 'node-2', 12),
                 text_node('greeting', 'node-3', 13, flags=0x4)]


def harbour(**changes):
    head = members('harbour.dlog', chronology=3, names=['harbour.landb'], **changes)
    return dialog(head, HARBOUR_FOLDERS, HARBOUR_NODES)


def write(folder_name, file_name, data):
    os.makedirs(folder_name, exist_ok=True)
    with open(os.path.join(folder_name, file_name), 'wb') as out:
        out.write(data)


def main():
    write(HERE, 'empty.dlog', dialog(members('empty.dlog'), [], []))
    write(HERE, 'harbour.dlog', harbour())
    write(HERE, 'keeper.dlog', dialog(members('Keeper.dlog', flags=0x4, names=[]), [], [text_node('hail', 'k-1', 21)]))

    head = members('harbour.dlog', chronology=3)
    saved = os.path.join(HERE, '..', 'fuzz_inputs', 'dlog')
    damaged = {
        'unknown-node-type.dlog': dialog(head, HARBOUR_FOLDERS, [text_node('x', 'n', 1, type_name='DlgNodeRope')]),
        'node-type-not-a-node.dlog':
            dialog(head, HARBOUR_FOLDERS, [symbol('DialogTest::CountedRecord') + block(i32(0))]),
        'node-type-the-abstract-base.dlog':
            dialog(head, HARBOUR_FOLDERS, [text_node('x', 'n', 1, type_name='DlgNode')]),
        'node-kind-not-read-yet.dlog':
            dialog(head, HARBOUR_FOLDERS, [text_node('x', 'n', 1, type_name='DlgNodeExchange')]),
        'dependency-type-not-names.dlog':
            dialog(members('harbour.dlog', names=[], dependency_type='DialogTest::CountedRecord'), [], []),
        'negative-folder-count.dlog': dialog(head, [], [], folder_count=-1),
        'node-count-past-the-data.dlog': dialog(head, HARBOUR_FOLDERS, HARBOUR_NODES[:1], node_count=100000),
        'folder-cut-short.dlog': meta_file(head + i32(2) + HARBOUR_FOLDERS[0] + HARBOUR_FOLDERS[1][:10]),
        'second-node-cut-short.dlog':
            meta_file(head + i32(0) + i32(2) + HARBOUR_NODES[0] + HARBOUR_NODES[1][:-3]),
    }
    for file_name, data in damaged.items():
        write(saved, file_name, data)
    for file_name in ('empty.dlog', 'harbour.dlog', 'keeper.dlog'):
        with open(os.path.join(HERE, file_name), 'rb') as source:
            write(saved, 'layout-' + file_name, source.read())


if __name__ == '__main__':
    main()
