#!/usr/bin/env python3
"""Writes audio-thread message payloads from their field layouts.

Each input line names a message and some of its fields:

    PlaySoundData ownerId=7 key=0x1234 params.volume=0.5

Fields not named keep their defaults. For every line the output holds a
little-endian u32 byte count and then the payload. A line may end with
"+N" (N extra zero bytes) or "-N" (N bytes cut off) to make a payload of
the wrong size.

With --decode, each input line is a message name and its payload in
hexadecimal, and each output line lists every field of the layout as
name=value in layout order (integers in decimal, Symbols and pointers in
hexadecimal, floats with 9 significant digits, vectors with commas); a
payload whose size is not the layout's gives "size N, not M" instead.
Padding is not read.

The layouts are plain C records on a 64-bit machine: an int32 or float is
4 bytes, a Symbol, int64 or pointer 8, a byte 1, and every field starts at a
multiple of its own size (records: of their largest field), with the
record's size rounded up to that too.
"""
import struct
import sys

# (name, kind, default); kinds: i32 u32 i64 f32 u8 sym ptr, vec3, quat,
# or a nested layout.
CHANNEL_PARAMS = [
    ('ownerId', 'i32', -1), ('dirtyMask', 'u32', 0), ('requestTime', 'i64', 0),
    ('startOffset', 'f32', 0.0), ('reserved', 'f32', 0.0), ('volume', 'f32', 1.0),
    ('pitch', 'f32', 1.0), ('endThreshold', 'f32', 0.5), ('stopFlag', 'u8', 0),
    ('paused', 'u8', 0), ('looping', 'u8', 0), ('immediateStop', 'u8', 0), ('is3D', 'u8', 0),
    ('position', 'vec3', (0.0, 0.0, 0.0)), ('bus', 'sym', 0), ('snapshot', 'sym', 0),
    ('surroundPanEnabled', 'u8', 0), ('lowPassEnabled', 'u8', 0), ('highPassEnabled', 'u8', 0),
    ('snapshotIntensity', 'f32', 1.0), ('pan', 'f32', 0.0), ('surroundDirection', 'f32', 0.0),
    ('surroundExtent', 'f32', 0.0), ('lfeSend', 'f32', 0.0), ('reverbLevel', 'f32', 1.0),
    ('minDistance', 'f32', -1.0), ('maxDistance', 'f32', -1.0), ('lowPassCutoff', 'f32', -1.0),
    ('highPassCutoff', 'f32', -1.0),
]

REVERB = [('enabled', 'u8', 1)] + [(name, 'f32', 0.0) for name in (
    'room', 'roomHF', 'roomLF', 'decayTime', 'decayHFRatio', 'reflections', 'reflectionsDelay',
    'reverb', 'reverbDelay', 'hfReference', 'lfReference', 'diffusion', 'density')]

OWNER = ('ownerId', 'i32', -1)
SLOT = ('reply', 'ptr', 0)

MESSAGES = {
    'PlaySoundEventData': [OWNER, ('event', 'sym', 0), ('params', CHANNEL_PARAMS, None),
                           ('kind', 'i32', 0), ('voiceKey0', 'sym', 0), ('voiceKey1', 'sym', 0),
                           ('tableKey0', 'sym', 0), ('tableKey1', 'sym', 0),
                           ('expectedLength', 'f32', 0.0)],
    'PlayAmbience': [OWNER, ('params', CHANNEL_PARAMS, None), ('definition', 'ptr', 0), ('key', 'sym', 0)],
    'PlaySoundData': [OWNER, ('key', 'sym', 0), ('key2', 'sym', 0), ('unloadWhenUnused', 'u8', 0),
                      ('stream', 'u8', 0), ('params', CHANNEL_PARAMS, None)],
    'StopChannel': [OWNER],
    'PauseChannel': [OWNER, ('paused', 'u8', 0)],
    'SetChannelLooped': [OWNER, ('looping', 'u8', 0)],
    'ChangeChannelEffectEnabled': [OWNER, ('enabled', 'u8', 0), ('effect', 'i32', 0)],
    'ChangeChannelParameter': [OWNER, ('number', 'i32', 0), ('value', 'f32', 0.0)],
    'ChangeChannelEventParameter': [OWNER, ('name', 'sym', 0), ('value', 'f32', 0.0)],
    'ChangeChannel3dPostion': [OWNER, ('position', 'vec3', (0.0, 0.0, 0.0))],
    'ChangeChannelBus': [OWNER, ('bus', 'sym', 0)],
    'ChangeChannelSnapshot': [OWNER, ('snapshot', 'ptr', 0), ('intensity', 'f32', 1.0)],
    'ChangeBusParameter': [('bus', 'sym', 0), ('number', 'i32', 0), ('value', 'f32', 0.0)],
    'UpdateListener': [('position', 'vec3', (0.0, 0.0, 0.0)), ('orientation', 'quat', (0.0, 0.0, 0.0, 1.0)),
                       ('usePlayerOrigin', 'u8', 0), ('player', 'vec3', (0.0, 0.0, 0.0))],
    'ChangeReverb': REVERB,
    'AdjustUserControlVolume': [('slot', 'i32', 0), ('volume', 'f32', 1.0)],
    'OverrideMuteUserControlBus': [('slot', 'i32', 0), ('mute', 'u8', 0)],
    'MuteSystem': [('flag', 'u8', 0)],
    'PauseSystem': [('flag', 'u8', 0)],
    'LoadEventBank': [('key', 'sym', 0), ('key2', 'sym', 0), ('bank', 'sym', 0)],
    'UnloadEventBank': [('key', 'sym', 0), ('key2', 'sym', 0), ('bank', 'sym', 0)],
    'LoadDialogSoundBank': [('key', 'sym', 0), ('key2', 'sym', 0)],
    'UnloadDialogSoundBank': [('key', 'sym', 0), ('key2', 'sym', 0)],
    'UnloadSoundData': [('key', 'sym', 0), ('key2', 'sym', 0)],
    'QueryAsyncSoundDataLength': [('key', 'sym', 0), ('key2', 'sym', 0), ('stream', 'u8', 0)],
    'PreloadEventFolders': [],
    'Heartbeat': [],
    'QueueSoundEventDataForPreload': [('event', 'sym', 0), ('priority', 'f32', 0.0), ('keepUntil', 'f32', -1.0),
                                      ('generation', 'i32', 0)],
    'QueueSoundDataForPreload': [('key', 'sym', 0), ('key2', 'sym', 0), ('priority', 'f32', 0.0),
                                 ('keepUntil', 'f32', -1.0), ('generation', 'i32', 0)],
    'WaitForPreloads': [SLOT],
    'ChannelTimelinePosition': [SLOT, OWNER],
    'SoundLength': [SLOT, ('key', 'sym', 0), ('key2', 'sym', 0), ('stream', 'u8', 0)],
    'SoundEventLength': [SLOT, ('event', 'sym', 0)],
    'SoundEventGuidFromDisplayName': [SLOT, ('path', 'sym', 0)],
    'ShutdownTemporarily': [SLOT],
    'RestartFromTemporaryShutdown': [SLOT],
    'Synchronize': [('record', 'ptr', 0)],
}

SCALARS = {'i32': ('<i', 4), 'u32': ('<I', 4), 'i64': ('<q', 8), 'f32': ('<f', 4), 'u8': ('<B', 1),
           'sym': ('<Q', 8), 'ptr': ('<Q', 8)}
ARRAYS = {'vec3': 3, 'quat': 4}


def alignment(kind):
    if isinstance(kind, list):
        return max([alignment(k) for _, k, _ in kind] + [1])
    if kind in ARRAYS:
        return 4
    return SCALARS[kind][1]


def parse(kind, text):
    if kind in ARRAYS:
        return tuple(float(v) for v in text.split(','))
    if kind == 'f32':
        return float(text)
    return int(text, 0)


def pack(layout, values, prefix=''):
    out = bytearray()
    for name, kind, default in layout:
        align = alignment(kind)
        out += bytes(-len(out) % align)
        if isinstance(kind, list):
            out += pack(kind, values, prefix + name + '.')
            continue
        value = values.pop(prefix + name, default)
        if kind in ARRAYS:
            assert len(value) == ARRAYS[kind], name
            out += struct.pack('<%df' % ARRAYS[kind], *value)
        else:
            out += struct.pack(SCALARS[kind][0], value)
    out += bytes(-len(out) % alignment(layout))
    return bytes(out)


def kinds(layout, prefix=''):
    found = {}
    for name, kind, _ in layout:
        if isinstance(kind, list):
            found.update(kinds(kind, prefix + name + '.'))
        else:
            found[prefix + name] = kind
    return found


def payload(line):
    words = line.split()
    layout = MESSAGES[words[0]]
    known = kinds(layout)
    values, resize = {}, 0
    for word in words[1:]:
        if word[0] in '+-' and word[1:].isdigit():
            resize = int(word)
            continue
        name, text = word.split('=', 1)
        if name not in known:
            raise SystemExit('%s has no field %s' % (words[0], name))
        values[name] = parse(known[name], text)
    data = pack(layout, values)
    return data + bytes(resize) if resize >= 0 else data[:resize]


def unpack(layout, data, at=0, prefix=''):
    fields = []
    for name, kind, _ in layout:
        at += -at % alignment(kind)
        if isinstance(kind, list):
            inner, at = unpack(kind, data, at, prefix + name + '.')
            fields += inner
            at += -at % alignment(kind)
            continue
        if kind in ARRAYS:
            count = ARRAYS[kind]
            values = struct.unpack_from('<%df' % count, data, at)
            text = ','.join('%.9g' % v for v in values)
            at += 4 * count
        else:
            code, size = SCALARS[kind]
            (value,) = struct.unpack_from(code, data, at)
            text = ('0x%x' % value if kind in ('sym', 'ptr') else
                    '%.9g' % value if kind == 'f32' else str(value))
            at += size
        fields.append('%s%s=%s' % (prefix, name, text))
    return fields, at


def decode(line):
    words = line.split()
    layout = MESSAGES[words[0]]
    data = bytes.fromhex(words[1]) if len(words) > 1 else b''
    size = len(pack(layout, {}))
    if len(data) != size:
        return 'size %d, not %d' % (len(data), size)
    return ' '.join(unpack(layout, data)[0])


def main():
    out = sys.stdout.buffer
    lines = [line for line in sys.stdin.read().splitlines() if line.strip()]
    if sys.argv[1:] == ['--decode']:
        out.write(''.join(decode(line) + '\n' for line in lines).encode())
        return
    for line in lines:
        data = payload(line)
        out.write(struct.pack('<I', len(data)) + data)


if __name__ == '__main__':
    main()
