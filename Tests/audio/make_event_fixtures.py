# Writes the fixtures of the audio thread's event and ambience channel tests,
# independently of the engine, into event_fixtures/:
#   Events.bank       a Studio bank of the stand-in's layout (written with the
#                     stand-in's own bank writer, ../platform/audio/make_banks.py)
#   line_a.wav        a voice line: 16-bit mono PCM at 48 kHz
#   lines.sub         three voice lines in the tests' small container of
#                     sub-sounds: "SUBS", u32 count, then per sound u32 rate,
#                     u32 frame count, frames x i16 (mono)
#   mix.raw           the expected capture of the mix test (int16 stereo)
#   ambience.txt      the expected run of the ambience model test
#   python3 make_event_fixtures.py
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'platform', 'audio'))
from make_banks import (RATE, ZERO, bank, event, param, prop, samples_sound, named_sound,  # noqa: E402
                        audio_entry, tone, u32)

OUT = os.path.join(HERE, 'event_fixtures')

BELL = tone(RATE * 30 // 1000, 40, 9000)          # 30 ms
DRONE = tone(RATE * 100 // 1000, 120, 3000)       # loops every 100 ms
LINE_A = tone(RATE * 30 // 1000, 64, 12000)       # 30 ms
SUBS = [tone(RATE * 20 // 1000, p, a) for p, a in ((30, 5000), (50, 7000), (70, 9000))]

# Events by the GUID number the tests name them with.
EVENTS = [
    event(40, 'event:/Test/Bell', ZERO, 100, 1, props=[prop('IgnorePlayerOrigin', 3, 'TRUE')],
          sounds=[samples_sound(0, 1, BELL)]),
    event(41, 'event:/Test/Hold', ZERO, 400, 0, props=[prop('IgnorePlayerOrigin', 0, 0)], cues=[100]),
    event(42, 'event:/Test/Theme', ZERO, 400, 0, props=[prop('IgnorePlayerOrigin', 1, 1)],
          params=[param('Stop Trigger', 0.0, 1.0, 0)], cues=[200]),
    event(43, 'snapshot:/Test/Duck', ZERO, 0, 0, params=[param('Intensity', 0.0, 100.0, 0)], level=0.5),
    event(44, 'event:/Test/Line', ZERO, 200, 1, props=[prop('IgnorePlayerOrigin', 3, 'yes')],
          sounds=[named_sound(0, 2, 'line')]),
    event(45, 'event:/Test/Drone', ZERO, 100, 2, props=[prop('IgnorePlayerOrigin', 2, 0.0)],
          params=[param('Wind Speed', 0.0, 10.0, 0), param('LangRes Trigger', 0.0, 1.0, 0),
                  param('Distance', 0.0, 50.0, 1), param('Pitch', -1.0, 1.0, 0)],
          sounds=[samples_sound(0, 1, DRONE)]),
    event(46, 'event:/Test/Hum', ZERO, 300, 3, props=[prop('IgnorePlayerOrigin', 2, 2.5)]),
]
AUDIO = [audio_entry('line_a', 'line_a.wav', -1), audio_entry('line_sub', 'lines.sub', 1),
         audio_entry('line_missing', 'no_such_line.wav', -1)]


def wav(samples):
    data = b''.join(struct.pack('<h', s) for s in samples)
    fmt = struct.pack('<HHIIHH', 1, 1, RATE, RATE * 2, 2, 16)
    body = b'WAVE' + b'fmt ' + u32(len(fmt)) + fmt + b'data' + u32(len(data)) + data
    return b'RIFF' + u32(len(body)) + body


def sub_container(sounds):
    out = b'SUBS' + u32(len(sounds))
    for s in sounds:
        out += u32(RATE) + u32(len(s)) + b''.join(struct.pack('<h', v) for v in s)
    return out


# --- the mix test --------------------------------------------------------------
# Bell (volume 0.5) and the dialog line line_a (volume 0.8, through the
# programmer sound of Line) start in the same tick; the capture holds the
# next MIX_UPDATES updates of 960 frames. Both sounds sit at 0 ms, so both
# begin on the first captured frame. A mono source goes left x cos(pi / 4),
# right x sin(pi / 4); samples are int16 / 32768 and the sum goes out as
# round(x x 32767), clamped.
MIX_UPDATES = 3
BELL_VOLUME = 0.5
LINE_VOLUME = 0.8


def mix_model():
    side = math.cos(math.pi / 4), math.sin(math.pi / 4)
    out = []
    for n in range(MIX_UPDATES * 960):
        x = 0.0
        if n < len(BELL):
            x += BELL[n] / 32768.0 * BELL_VOLUME
        if n < len(LINE_A):
            x += LINE_A[n] / 32768.0 * LINE_VOLUME
        for s in side:
            out.append(max(-32768, min(32767, int(round(x * s * 32767)))))
    return b''.join(struct.pack('<h', v) for v in out)


# --- the ambience model --------------------------------------------------------
# xorshift128 (Marsaglia) from the seed below; u = r / 2^32; a range's draw is
# min + u x (max - min). Arithmetic in 32-bit floats as the channel does it.
SEED = (123456789, 362436069, 521288629, 88675123)
DT = 0.05
STEPS = 60
# (event, chance %, silent range, play range, volume range dB, fade range s)
CONTEXTS = [
    ('Drone', 100.0, (1.0, 2.0), (0.2, 0.5), (-12.0, -3.0), (0.1, 0.3)),
    ('Drone', 40.0, (0.1, 0.3), (0.2, 0.4), (-20.0, -6.0), (0.0, 0.2)),
    ('Bell', 0.0, (0.3, 0.6), (1.0, 1.0), (0.0, 0.0), (0.0, 0.0)),
]
# The caller-set parameters of Drone drawn for a child, in index order
# ("LangRes Trigger" is skipped; "Distance" is not set by the caller).
DRONE_DRAWN = [('Wind Speed', 0.0, 10.0), ('Pitch', -1.0, 1.0)]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


class XorShift:
    def __init__(self, x, y, z, w):
        self.s = [x, y, z, w]

    def next(self):
        x, y, z, w = self.s
        t = (x ^ (x << 11)) & 0xFFFFFFFF
        w2 = (w ^ (w >> 19) ^ t ^ (t >> 8)) & 0xFFFFFFFF
        self.s = [y, z, w, w2]
        return w2


def ambience_model():
    rng = XorShift(*SEED)

    def unit():
        return f32(rng.next() / 4294967296.0)

    def draw(r):
        return f32(r[0] + f32(unit() * f32(r[1] - r[0])))

    entries = [{'alive': False, 'countdown': 0.0, 'volume': 0.0} for _ in CONTEXTS]
    lines = ['# step entry kind alive countdown volume fade wind pitch']
    for step in range(STEPS):
        for i, (name, chance, silent, play, volume, fade) in enumerate(CONTEXTS):
            e = entries[i]
            e['countdown'] = f32(e['countdown'] - f32(DT))
            kind, fade_time, wind, pitch = 'wait', 0.0, 0.0, 0.0
            if e['countdown'] <= 0.0:
                roll = f32(unit() * 100.0)
                if chance >= roll:
                    e['volume'] = draw(volume)
                    if e['alive']:
                        kind = 'relevel'
                        fade_time = draw(fade)
                    else:
                        kind = 'new'
                        fade_time = 0.001
                        e['alive'] = True
                    drawn = [draw((lo, hi)) for _, lo, hi in DRONE_DRAWN] if name == 'Drone' else [0.0, 0.0]
                    wind, pitch = drawn
                    e['countdown'] = draw(play)
                else:
                    kind = 'silent'
                    e['alive'] = False
                    e['countdown'] = draw(silent)
            lines.append('%d %d %s %d %.7g %.7g %.7g %.7g %.7g' % (step, i, kind, int(e['alive']), e['countdown'],
                                                                  e['volume'], fade_time, wind, pitch))
    return '\n'.join(lines) + '\n'


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {
        'Events.bank': bank(events=EVENTS, audio=AUDIO),
        'line_a.wav': wav(LINE_A),
        'lines.sub': sub_container(SUBS),
        'mix.raw': mix_model(),
    }
    for name, body in files.items():
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(body)
    with open(os.path.join(OUT, 'ambience.txt'), 'w') as f:
        f.write(ambience_model())


if __name__ == '__main__':
    main()
