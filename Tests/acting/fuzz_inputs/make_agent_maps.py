# Writes agent-map files ("amap") from the stored layout, independently of
# the engine, into amap/: the agent-map fuzzer's saved inputs, which the
# tests also read as fixtures.
#
# A current-format meta stream ("5VSM", an empty version table) holding the
# one member, the map of agents, in a block (a 32-bit size that counts
# itself): the entry count, then for each entry its key (a string) and the
# entry's five members, each in a block: name, actor, then the model, guide
# and style idle sets (a count and that many strings). Strings are a 32-bit
# length and the bytes. Sets and the map keep byte-wise order.
#   python3 make_agent_maps.py
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'amap')


def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def block(body): return u32(len(body) + 4) + body
def string(text, length=None):
    data = text.encode()
    return u32(len(data) if length is None else length) + data


def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body


def names(values, count=None):
    values = sorted(set(values), key=lambda v: v.encode())
    return u32(len(values) if count is None else count) + b''.join(string(v) for v in values)


# agents: (key, name, actor, models, guides, style idles), written in the
# order given (the map's order is the writer's to keep).
def agent_map(agents, count=None, lie=None):
    body = b''
    for key, name, actor, models, guides, idles in agents:
        body += string(key)
        if lie == 'actor_length':
            body += block(string(name)) + block(string(actor, 0x7FFFFFF0))
        else:
            body += block(string(name)) + block(string(actor))
        model_count = 0x10000000 if lie == 'model_count' else None
        body += block(names(models, model_count)) + block(names(guides)) + block(names(idles))
    n = len(agents) if count is None else count
    return meta_file(block(u32(n) + body))


def entry(key, actor='', models=(), guides=(), idles=(), name=None):
    return (key, key if name is None else name, actor, list(models), list(guides), list(idles))


KEEPER = entry('Keeper', 'keeper_actor', ['keeper.d3dmesh', 'keeper_lamp.d3dmesh'], ['keeper.style'],
               ['keeper_idle'])
GULL = entry('Gull')

# The lookup cast, in key order. Boatman and Ferry play one actor in two
# cases; guides and style idles hide their marks behind paths and case.
CAST = [
    entry('Anna', 'ANNA', ['anna_body.d3dmesh', 'anna_head.d3dmesh'], ['ANNA-BODY', 'guides/ANNA.style'],
          ['Anna-BODY-IDLES.prop', 'anna-body.prop', 'idles/Anna-IDLES.prop']),
    entry('Boatman', 'FERRYMAN', ['SHARED.d3dmesh', 'boat.d3dmesh']),
    entry('Ferry', 'ferryman', ['ferry.d3dmesh']),
    entry('Zed', 'ZED'),
    entry('gull', '', ['shared.d3dmesh']),
]

# Names that differ only in case: a walk fed its own answers goes round.
TWINS = [
    entry('Kit', 'KIT', ['M']),
    entry('Twin', 'TWIN', ['A', 'a', 'b']),
    entry('kit', 'KIT2', ['m']),
]

FILES = {
    'none.amap': agent_map([]),
    'keeper_and_gull.amap': agent_map([KEEPER, GULL]),
    'cast.amap': agent_map(CAST),
    'case_twins.amap': agent_map(TWINS),
    # Name A, actor B, models {C}: the checksum runs over "ABC".
    'checksum_abc.amap': agent_map([entry('A', 'B', ['C'])]),
    # A key whose entry names another agent.
    'renamed.amap': agent_map([entry('Anna', 'ANNA', name='Hannah')]),
    # Counts and lengths that lie.
    'huge_agent_count.amap': agent_map([KEEPER], count=0x7FFFFFFF),
    'negative_agent_count.amap': agent_map([KEEPER], count=-1),
    'huge_model_count.amap': agent_map([KEEPER], lie='model_count'),
    'huge_actor_length.amap': agent_map([KEEPER], lie='actor_length'),
}
FILES['keeper_and_gull_cut_short.amap'] = FILES['keeper_and_gull.amap'][:-5]
# The map's block claims more bytes than the file holds.
CAST_FILE = FILES['cast.amap']
FILES['block_too_long.amap'] = CAST_FILE[:20] + u32(0x7FFFFFF0) + CAST_FILE[24:]


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in sorted(FILES.items()):
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
