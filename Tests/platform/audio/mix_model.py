#!/usr/bin/env python3
"""A plain model of the audio stand-in's mixer, for MixTest.

  mix_model.py write <dir>             writes the scene's source WAV files
  mix_model.py compare <dir> <mix.wav> mixes the scene and compares it with
                                       the captured WAV (16-bit stereo 48 kHz)

The WAV files are assembled here from the RIFF layout; the mix follows the
formulas written in the stand-in's header, with nothing taken from its code.
The scene (groups, channels, the steps and the one change after step 3)
must match MixTest.cpp.
"""

import math
import os
import struct
import sys
import wave

RATE = 48000
STEP = 480
UPDATES = 10
CHANGE_AFTER = 3   # updates before the tail channel leaves its loop
RESUME_AFTER = 5   # updates before the paused group resumes
TAIL_TARGET = 700  # where the tail channel jumps at its next sync point
TOLERANCE = 2      # LSB


def noise(seed, count, amplitude):
    values = []
    x = seed
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        values.append((x >> 8) % (2 * amplitude + 1) - amplitude)
    return values


# name: (rate, channels, frames, amplitude, seed, loop or None, cue frames)
SOURCES = {
    'a.wav': (22050, 1, 2000, 12000, 1, None, []),
    'b.wav': (44100, 2, 1500, 10000, 2, (300, 1199), []),
    'c.wav': (48000, 1, 1000, 14000, 3, None, []),
    'e.wav': (24000, 1, 900, 9000, 4, (100, 599), [400]),
    'm.wav': (48000, 1, 3000, 30000, 5, None, []),
}


def chunk(tag, body):
    pad = b'\0' if len(body) & 1 else b''
    return tag + struct.pack('<I', len(body)) + body + pad


def wav_bytes(rate, channels, samples, loop, cues):
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b'WAVE' + chunk(b'fmt ', fmt)
    if loop:
        smpl = struct.pack('<9I', 0, 0, 0, 60, 0, 0, 0, 1, 0)
        smpl += struct.pack('<6I', 0, 0, loop[0], loop[1], 0, 0)
        body += chunk(b'smpl', smpl)
    if cues:
        cue = struct.pack('<I', len(cues))
        for i, frame in enumerate(cues):
            cue += struct.pack('<II4sIII', i + 1, frame, b'data', 0, 0, frame)
        body += chunk(b'cue ', cue)
    body += chunk(b'data', struct.pack('<%dh' % len(samples), *samples))
    return b'RIFF' + struct.pack('<I', len(body)) + body


class Sound:
    def __init__(self, name):
        rate, channels, frames, amplitude, seed, loop, cues = SOURCES[name]
        self.rate = rate
        self.channels = channels
        self.frames = frames
        self.data = noise(seed, frames * channels, amplitude)
        self.loop = loop
        self.loop_start, self.loop_end = loop if loop else (0, frames - 1)
        self.cues = cues


class Filter:
    def __init__(self, kind, cutoff):
        self.kind = kind
        self.decay = math.exp(-2.0 * math.pi * cutoff / RATE)
        self.y1 = [0.0, 0.0]
        self.x1 = [0.0, 0.0]

    def process(self, buf):
        for i in range(len(buf) // 2):
            for side in (0, 1):
                x = buf[2 * i + side]
                if self.kind == 'low':
                    y = self.y1[side] + (1.0 - self.decay) * (x - self.y1[side])
                else:
                    y = self.decay * (self.y1[side] + x - self.x1[side])
                self.x1[side] = x
                self.y1[side] = y
                buf[2 * i + side] = y


class Control:
    def __init__(self):
        self.volume = 1.0
        self.pitch = 1.0
        self.pan = 0.0
        self.paused = False
        self.mute = False
        self.filters = []  # head first


class Group(Control):
    def __init__(self, parent=None):
        super().__init__()
        self.parent = parent
        self.children = []
        self.channels = []
        if parent:
            parent.children.append(self)


class Channel(Control):
    def __init__(self, sound, group):
        super().__init__()
        self.sound = sound
        self.group = group
        group.channels.append(self)
        self.position = 0.0
        self.last = -1
        self.seeks = 0
        self.loop = False
        self.loop_count = -1
        self.is3d = False
        self.gain3d = 1.0
        self.live = True
        self.callback = None
        self.user_data = 0

    def looping(self):
        return self.loop and self.loop_count != 0

    def seek(self, frame):
        self.position = float(frame)
        self.last = frame
        self.seeks += 1

    def end(self):
        self.live = False
        self.group.channels.remove(self)

    def fire(self, frame):
        if frame <= self.last:
            return True
        due = sorted((f, i) for i, f in enumerate(self.sound.cues) if self.last < f <= frame)
        self.last = frame
        seeks = self.seeks
        for _, index in due:
            if self.callback:
                self.callback(self, index)
            if not self.live or self.seeks != seeks:
                return False
        return True

    def sample(self, out, i):
        s = self.sound
        frame = math.floor(self.position)
        fraction = self.position - frame
        nxt = frame + 1
        if self.looping() and frame == s.loop_end:
            nxt = s.loop_start

        def at(f, side):
            return s.data[f * s.channels + side] / 32768.0 if 0 <= f < s.frames else 0.0

        pan = 0.0 if self.is3d else self.pan
        if s.channels == 1:
            value = at(frame, 0) * (1.0 - fraction) + at(nxt, 0) * fraction
            angle = (pan + 1.0) * math.pi / 4.0
            out[2 * i] = value * math.cos(angle)
            out[2 * i + 1] = value * math.sin(angle)
        else:
            left = at(frame, 0) * (1.0 - fraction) + at(nxt, 0) * fraction
            right = at(frame, 1) * (1.0 - fraction) + at(nxt, 1) * fraction
            out[2 * i] = left * min(1.0, 1.0 - pan)
            out[2 * i + 1] = right * min(1.0, 1.0 + pan)

    def run(self, frames):
        out = [0.0] * (2 * frames)
        pitch = self.pitch
        g = self.group
        while g:
            pitch *= g.pitch
            g = g.parent
        step = pitch * self.sound.rate / RATE
        s = self.sound
        i = 0
        while i < frames and self.live:
            if not self.fire(math.floor(self.position)):
                continue
            self.sample(out, i)
            i += 1
            self.position += step
            if self.looping() and self.position >= s.loop_end + 1:
                if not self.fire(s.loop_end):
                    continue
                self.position -= s.loop_end + 1 - s.loop_start
                if self.loop_count > 0:
                    self.loop_count -= 1
                self.last = s.loop_start - 1
            elif not self.looping() and self.position >= s.frames:
                if not self.fire(s.frames - 1):
                    continue
                self.end()
        return out


def mix_group(group, frames, paused_above):
    paused = paused_above or group.paused
    total = [0.0] * (2 * frames)
    for channel in list(group.channels):
        if not channel.live or paused or channel.paused:
            continue
        voice = channel.run(frames)
        for f in reversed(channel.filters):
            f.process(voice)
        gain = 0.0 if channel.mute else channel.volume * channel.gain3d
        for k in range(len(total)):
            total[k] += voice[k] * gain
    for child in group.children:
        sub = mix_group(child, frames, paused)
        for k in range(len(total)):
            total[k] += sub[k]
    for f in reversed(group.filters):
        f.process(total)
    gain = 0.0 if group.mute else group.volume
    return [v * gain for v in total]


def leave_loop(channel, index):
    if channel.user_data:
        channel.seek(channel.user_data)
    else:
        channel.end()
    channel.callback = None


def linear_square(distance, nearest, farthest):
    if distance <= nearest:
        return 1.0
    if distance >= farthest:
        return 0.0
    t = (farthest - distance) / (farthest - nearest)
    return t * t


def mix_scene():
    master = Group()
    master.volume = 0.8
    music = Group(master)
    music.volume = 0.5
    music.pitch = 0.9
    sfx = Group(master)
    sfx.filters.insert(0, Filter('high', 500.0))
    muted = Group(master)
    muted.mute = True

    a = Channel(Sound('a.wav'), music)
    a.pitch, a.pan, a.volume = 1.25, -0.3, 0.9

    b = Channel(Sound('b.wav'), master)
    b.loop, b.loop_count, b.pan, b.volume = True, 2, 0.2, 0.7
    b.filters.insert(0, Filter('low', 3000.0))

    c = Channel(Sound('c.wav'), sfx)
    c.is3d, c.loop, c.pitch = True, True, 0.75
    c.gain3d = linear_square(math.sqrt(3.0 ** 2 + 4.0 ** 2), 1.0, 11.0)

    e = Channel(Sound('e.wav'), master)
    e.loop, e.volume, e.pan = True, 0.6, 0.5

    held = Group(master)
    held.paused = True
    h = Channel(Sound('c.wav'), held)
    h.loop, h.volume = True, 0.5

    Channel(Sound('m.wav'), muted)
    p = Channel(Sound('m.wav'), master)
    p.paused = True

    out = []
    for update in range(UPDATES):
        if update == CHANGE_AFTER:
            e.loop = False
            e.user_data = TAIL_TARGET
            e.callback = leave_loop
        if update == RESUME_AFTER:
            held.paused = False
        out += mix_group(master, STEP, False)
    return [max(-32768, min(32767, round(v * 32767.0))) for v in out]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'write':
        for name, (rate, channels, frames, amplitude, seed, loop, cues) in SOURCES.items():
            data = wav_bytes(rate, channels, noise(seed, frames * channels, amplitude), loop, cues)
            with open(os.path.join(sys.argv[2], name), 'wb') as f:
                f.write(data)
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == 'compare':
        with wave.open(sys.argv[3], 'rb') as w:
            if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, RATE):
                print('capture is not 16-bit stereo at 48 kHz')
                return 1
            raw = w.readframes(w.getnframes())
        got = list(struct.unpack('<%dh' % (len(raw) // 2), raw))
        want = mix_scene()
        if len(got) != len(want):
            print('capture holds %d samples, the model %d' % (len(got), len(want)))
            return 1
        bad = [k for k in range(len(want)) if abs(got[k] - want[k]) > TOLERANCE]
        if bad:
            print('first difference at frame %d side %d (got %d, model %d); %d samples differ'
                  % (bad[0] // 2, bad[0] % 2, got[bad[0]], want[bad[0]], len(bad)))
        worst = max(range(len(want)), key=lambda k: abs(got[k] - want[k]))
        difference = abs(got[worst] - want[worst])
        print('worst difference %d LSB at frame %d side %d (got %d, model %d)'
              % (difference, worst // 2, worst % 2, got[worst], want[worst]))
        return 0 if difference <= TOLERANCE else 1
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main())
