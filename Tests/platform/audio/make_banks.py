# Writes the Studio bank fixtures of the stand-in's tests from the bank
# layout (Engine/Platform/audio/StudioBankFile.h), independently of the
# engine: the master bank with its five buses and test events, its strings
# bank, a second small bank, banks that lie in one way each (the reader must
# refuse them), and the saved inputs of the bank fuzzer.
#   python3 make_banks.py   (writes next to itself)
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The rate the test banks' samples are stored at: the stand-in mixer's rate,
# so the mix holds them unresampled.
RATE = 48000


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def i32(v): return struct.pack('<i', v)
def f32(v): return struct.pack('<f', v)


def text(s):
    b = s.encode('utf-8')
    return u16(len(b)) + b


def guid(n):
    # Distinct, readable ids: {5eed00nn-10nn-2000-nn01-020304050607}.
    return u32(0x5eed0000 + n) + u16(0x1000 + n) + u16(0x2000) + bytes([n, 1, 2, 3, 4, 5, 6, 7])


ZERO = bytes(16)


def guid_text(n):
    return '{%08x-%04x-2000-%02x01-020304050607}' % (0x5eed0000 + n, 0x1000 + n, n)


# Properties: (name, kind, value); kinds 0 int, 1 bool, 2 float, 3 string.
def prop(name, kind, value):
    body = text(name) + u8(kind)
    if kind == 0:
        body += i32(value)
    elif kind == 1:
        body += u8(value)
    elif kind == 2:
        body += f32(value)
    else:
        body += text(value)
    return body


def param(name, lo, hi, kind):
    return text(name) + f32(lo) + f32(hi) + u32(kind)


def samples_sound(start_ms, channels, frames):
    return u32(start_ms) + u8(0) + u32(RATE) + u16(channels) + u32(len(frames) // channels) + \
        b''.join(struct.pack('<h', s) for s in frames)


def named_sound(start_ms, kind, name):
    return u32(start_ms) + u8(kind) + text(name)


def event(n, path, bus, length_ms, flags, props=(), params=(), cues=(), sounds=(), level=1.0):
    return (guid(n) + text(path) + bus + u32(length_ms) + u8(flags) + f32(level) +
            u32(len(props)) + b''.join(props) + u32(len(params)) + b''.join(params) +
            u32(len(cues)) + b''.join(u32(c) for c in cues) + u32(len(sounds)) + b''.join(sounds))


def bus(n, path, parent):
    return guid(n) + text(path) + parent


def bank(events=(), buses=(), audio=(), paths=(), strings=False, version=1, counts=None):
    counts = counts or (len(events), len(buses), len(audio), len(paths))
    return (b'BANK' + u32(version) + u32(1 if strings else 0) + b''.join(u32(c) for c in counts) +
            b''.join(events) + b''.join(buses) + b''.join(audio) + b''.join(paths))


def audio_entry(key, file_name, subsound):
    return text(key) + text(file_name) + i32(subsound)


def path_entry(n, path):
    return guid(n) + text(path)


# The test sounds: short tones whose samples are exact integers, so the
# mix model (mix_model.py) adds the very values the bank stores.
def tone(frames, period, amplitude, channels=1):
    out = []
    for i in range(frames):
        v = int(round(amplitude * math.sin(2 * math.pi * i / period)))
        out.extend([v] * channels if channels == 1 else [v, -v // 2])
    return out


CHIME = tone(RATE * 60 // 1000, 48, 8000)              # 60 ms, mono
THEME = tone(RATE * 40 // 1000, 96, 6000, channels=2)  # 40 ms, stereo

# Ids: buses 1-5, events 10-19.
MASTER, MUSIC, VOICE, AMBIENCE, SFX = (guid(n) for n in range(1, 6))
BUSES = [(1, 'bus:/', ZERO), (2, 'bus:/Music', MASTER), (3, 'bus:/Voice', MASTER),
         (4, 'bus:/Ambience', MASTER), (5, 'bus:/SFX', MASTER)]

EVENTS = [
    (10, 'event:/Sfx/Chime', event(10, 'event:/Sfx/Chime', SFX, 100, 1,
                                   props=[prop('IgnorePlayerOrigin', 3, 'TRUE')],
                                   sounds=[samples_sound(0, 1, CHIME)])),
    (11, 'event:/Music/Theme', event(11, 'event:/Music/Theme', MUSIC, 400, 0,
                                     props=[prop('IgnorePlayerOrigin', 1, 0)],
                                     params=[param('Stop Trigger', 0.0, 1.0, 0)], cues=[200],
                                     sounds=[samples_sound(20, 2, THEME)])),
    (12, 'event:/Ambience/Wind', event(12, 'event:/Ambience/Wind', AMBIENCE, 100, 2,
                                       props=[prop('IgnorePlayerOrigin', 0, 7), prop('Gust', 2, 0.5)],
                                       params=[param('Distance', 0.0, 50.0, 1), param('Wind Speed', 0.0, 10.0, 0)],
                                       sounds=[samples_sound(0, 1, CHIME)])),
    (13, 'snapshot:/Quiet Music', event(13, 'snapshot:/Quiet Music', MUSIC, 0, 0,
                                        params=[param('Intensity', 0.0, 100.0, 0)], level=0.25)),
    (14, 'event:/Langs/English/Line', event(14, 'event:/Langs/English/Line', VOICE, 500, 1,
                                            sounds=[named_sound(0, 2, 'line')])),
    (15, 'event:/Sfx/Door', event(15, 'event:/Sfx/Door', ZERO, 300, 1,
                                  props=[prop('IgnorePlayerOrigin', 2, 0.0)],
                                  sounds=[named_sound(0, 1, 'door.wav')])),
]

AUDIO = [audio_entry('line_001', 'voice/line_001.wav', -1), audio_entry('line_002', 'voice/lines.bank', 3)]

MASTER_BANK = bank(events=[e for _, _, e in EVENTS], buses=[bus(*b) for b in BUSES], audio=AUDIO)
STRINGS_BANK = bank(paths=[path_entry(n, p) for n, p, _ in EVENTS] + [path_entry(n, p) for n, p, _ in BUSES],
                    strings=True)
EXTRA_BANK = bank(events=[event(20, 'event:/Extra/Tick', ZERO, 50, 1)])

# Each a way the bytes lie, with the words the refusal must contain.
GOOD_EVENT = EVENTS[0][2]
BAD = {
    'empty': (b'', 'magic runs past the end'),
    'wrong_magic': (b'BUNK' + MASTER_BANK[4:], 'not a bank'),
    'future_version': (bank(version=2), 'unknown bank version 2'),
    'event_count_past_the_end': (bank(events=[GOOD_EVENT], counts=(2, 0, 0, 0)), 'event id runs past the end'),
    'huge_event_count': (bank(counts=(0xFFFFFFFF, 0, 0, 0)), 'record counts cannot fit'),
    'path_count_past_the_end': (bank(counts=(0, 0, 0, 1)), 'record counts cannot fit'),
    'bus_path_past_the_end': (bank(counts=(0, 1, 0, 0)) + guid(1) + u16(60) + bytes(20), 'bus path is longer'),
    'property_count_past_the_end': (bank(events=[guid(10) + text('event:/x') + ZERO + u32(1) + u8(0) + f32(1) +
                                                 u32(1000) + bytes(16)]), 'property count 1000 cannot fit'),
    'unknown_property_kind': (bank(events=[event(10, 'event:/x', ZERO, 1, 0, props=[text('p') + u8(9) + u32(0)])]),
                              'unknown property kind 9'),
    'unknown_sound_kind': (bank(events=[event(10, 'event:/x', ZERO, 1, 0, sounds=[u32(0) + u8(7) + text('s')])]),
                           'unknown sound kind 7'),
    'frame_count_past_the_end': (bank(events=[event(10, 'event:/x', ZERO, 1, 0,
                                                    sounds=[u32(0) + u8(0) + u32(RATE) + u16(1) + u32(0x7FFFFFFF) +
                                                            bytes(8)])]), 'frame count 2147483647 cannot fit'),
    'three_channels': (bank(events=[event(10, 'event:/x', ZERO, 1, 0,
                                          sounds=[u32(0) + u8(0) + u32(RATE) + u16(3) + u32(0)])]),
                       '1 or 2 channels'),
    'zero_rate': (bank(events=[event(10, 'event:/x', ZERO, 1, 0,
                                     sounds=[u32(0) + u8(0) + u32(0) + u16(1) + u32(0)])]), '1 or 2 channels'),
    'cut_samples': (bank(events=[event(10, 'event:/x', ZERO, 1, 0, sounds=[samples_sound(0, 1, [1, 2, 3])])])[:-1],
                    'frame count 3 cannot fit'),
    'trailing_bytes': (EXTRA_BANK + b'\0', '1 bytes after the last record'),
}


# The file the Door event names: a 16-bit PCM RIFF WAVE file, mono, 48 kHz,
# 30 ms of the chime's start.
def wave(frames):
    data = b''.join(struct.pack('<h', v) for v in frames)
    fmt = u16(1) + u16(1) + u32(RATE) + u32(RATE * 2) + u16(2) + u16(16)
    body = b'WAVE' + b'fmt ' + u32(len(fmt)) + fmt + b'data' + u32(len(data)) + data
    return b'RIFF' + u32(len(body)) + body


DOOR_WAV = wave(CHIME[:RATE * 30 // 1000])


# The mix model of StudioMixTest: the captured output of eight 960-frame
# updates after starting Chime (SFX bus, fader 0.5), Theme (Music bus) and
# the "Quiet Music" snapshot at intensity 50 (Music bus x (1 + (0.25 - 1) x
# 0.5)) together. Chime starts on the first frame, Theme's sound at its
# 20 ms place: the first frame of the second update. A mono source goes to
# the left x cos(pi / 4) and the right x sin(pi / 4); a stereo one keeps its
# sides. Samples are int16 / 32768; the sum goes out as round(x x 32767).
STEP = 960
MIX_FRAMES = 8 * STEP
SFX_FADER = 0.5
MUSIC_LEVEL = 1.0 + (0.25 - 1.0) * 0.5


def mix_model():
    out = []
    side = math.cos(math.pi / 4), math.sin(math.pi / 4)
    for n in range(MIX_FRAMES):
        left = right = 0.0
        if n < len(CHIME):
            x = CHIME[n] / 32768.0 * SFX_FADER
            left += x * side[0]
            right += x * side[1]
        t = n - STEP
        if 0 <= t < len(THEME) // 2:
            left += THEME[2 * t] / 32768.0 * MUSIC_LEVEL
            right += THEME[2 * t + 1] / 32768.0 * MUSIC_LEVEL
        for v in (left, right):
            out.append(max(-32768, min(32767, int(round(v * 32767)))))
    return b''.join(struct.pack('<h', v) for v in out)


def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, body in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(body)


def main():
    good = {'Master Bank.bank': MASTER_BANK, 'Master Bank.strings.bank': STRINGS_BANK, 'Extra.bank': EXTRA_BANK}
    write(os.path.join(HERE, 'banks'), dict(good, **{'chime_theme.mix': mix_model(), 'door.wav': DOOR_WAV}))
    write(os.path.join(HERE, 'banks', 'bad'), {name + '.bank': body for name, (body, _) in BAD.items()})
    with open(os.path.join(HERE, 'banks', 'bad', 'refusals.txt'), 'w') as f:
        for name, (_, words) in sorted(BAD.items()):
            f.write('%s.bank|%s\n' % (name, words))
    fuzz = dict(good)
    fuzz.update({name + '.bank': body for name, (body, _) in BAD.items()})
    write(os.path.join(HERE, 'fuzz_inputs', 'studio_bank'), fuzz)


if __name__ == '__main__':
    main()
