#!/usr/bin/env python3
"""The bank and the expected mix of the seeded ambience mix test, written
without the engine.

    python3 ambience_mix_model.py OUT_DIR

writes OUT_DIR/Bed.bank (a Studio bank of the stand-in's layout, through
../platform/audio/make_banks.py) with two 2D events on the master bus:
  Rain (id 60): no one-shot, 1 s, one long mono sound at 0 ms
  Drip (id 61): one-shot, 40 ms, 30 ms of mono sound at 0 ms
and OUT_DIR/bed_mix.txt, the interleaved 16-bit stereo samples the capture
of STEPS updates should hold, one per line, after OUT_DIR/bed_plan.txt, the
rolls as the model made them (for reading a failure).

The run: an ambience (volume AMBIENCE_VOLUME) over CONTEXTS with the
context's xorshift128 seeded with SEED. Each step of the test is one update
of STEP_FRAMES frames (10 ms at 48 kHz), then one tick of DT seconds.
  tick 0        the ambience starts: one entry per context, countdown 0
  tick n >= 1   per entry in order: countdown -= DT; at or below 0 it rolls
                r = u x 100; chance >= r plays: volume = draw, then for a
                child still there fade time = draw and the child's fade is
                restarted from its current dB towards the volume; without
                one a child is made whose fade goes from 0 dB to the volume
                in 1 ms; countdown = draw of the play range. Otherwise
                countdown = draw of the silent range.
  children      tick in the order made, after the ambience. The tick after
                the one that made it starts the child (instance volume =
                AMBIENCE_VOLUME x the fade gain at its start, 0 dB); from
                the next tick on every unfinished fade moves by DT and the
                instance gets AMBIENCE_VOLUME x 10^(dB / 20). The instance
                plays from the update after its start tick, each update
                at the volume the ticks before it set.
Draws: u = r / 2^32 for the next 32-bit output r; a range's draw is
min + u x (max - min); ambience arithmetic in 32-bit floats as the channel
does it. A mono source goes left x cos(pi / 4), right x sin(pi / 4); the sum
goes out as round(x x 32767), clamped.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'platform', 'audio'))
sys.path.insert(0, HERE)
from make_banks import RATE, ZERO, bank, event, samples_sound  # noqa: E402
from make_event_fixtures import XorShift, f32  # noqa: E402

SEED = (123456789, 362436069, 521288629, 88675123)
STEPS = 60
STEP_FRAMES = 480
AMBIENCE_VOLUME = 0.8
RAIN, DRIP = 60, 61


DT = f32(0.01)
SHORTEST_FADE = f32(0.001)


def noise(frames, seed, amplitude):
    out = []
    for _ in range(frames):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((seed >> 8) % (2 * amplitude + 1) - amplitude)
    return out


RAIN_SAMPLES = noise(RATE * 650 // 1000, 7, 9000)
DRIP_SAMPLES = noise(RATE * 30 // 1000, 11, 14000)
SOUNDS = {RAIN: RAIN_SAMPLES, DRIP: DRIP_SAMPLES}
ONE_SHOT = {RAIN: False, DRIP: True}
EVENT_MS = {RAIN: 1000, DRIP: 40}

# (event, chance %, silent range, play range, volume range dB, fade range s)
CONTEXTS = [
    (RAIN, 100.0, (0.1, 0.2), (0.05, 0.12), (-18.0, -2.0), (0.02, 0.08)),
    (DRIP, 50.0, (0.05, 0.15), (0.15, 0.25), (-9.0, 0.0), (0.0, 0.0)),
]


def the_bank():
    events = [
        event(RAIN, 'event:/Bed/Rain', ZERO, EVENT_MS[RAIN], 0, sounds=[samples_sound(0, 1, RAIN_SAMPLES)]),
        event(DRIP, 'event:/Bed/Drip', ZERO, EVENT_MS[DRIP], 1, sounds=[samples_sound(0, 1, DRIP_SAMPLES)]),
    ]
    return bank(events=events)


class Fade:
    def __init__(self):
        self.start = self.target = self.duration = self.elapsed = 0.0

    def current(self):
        if abs(self.duration) <= 1e-6:
            return self.target
        return f32(self.start + f32(f32(self.target - self.start) * self.elapsed) / self.duration)

    def restart(self, target, duration):
        self.start = self.current()
        self.target = f32(target)
        self.duration = SHORTEST_FADE if duration <= SHORTEST_FADE else f32(duration)
        self.elapsed = 0.0


class Child:
    def __init__(self, sound, made, one_shot, length_ms):
        self.sound = sound
        self.made = made
        self.fade = Fade()
        self.gain = None          # the instance's volume once started
        self.gains = {}           # update -> volume it plays at
        self.one_shot = one_shot
        self.length_updates = length_ms * RATE // 1000 // STEP_FRAMES

    def first_update(self):
        return self.made + 2

    def gone_after(self):
        # A one-shot's instance stops after its length; the channel leaves
        # the maps a few ticks later. The run never rolls near that.
        return self.first_update() + self.length_updates + 2 if self.one_shot else 1 << 30

    def set_gain(self):
        self.gain = AMBIENCE_VOLUME * 10.0 ** (self.fade.current() / 20.0)

    def tick(self, n):
        if n == self.made + 1:
            self.set_gain()
        elif n > self.made + 1 and self.fade.elapsed < self.fade.duration:
            self.fade.elapsed = min(max(f32(self.fade.elapsed + DT), 0.0), self.fade.duration)
            self.set_gain()


def run():
    rng = XorShift(*SEED)

    def unit():
        return f32(rng.next() / 4294967296.0)

    def draw(r):
        return f32(r[0] + f32(unit() * f32(r[1] - r[0])))

    entries = [{'countdown': 0.0, 'child': None} for _ in CONTEXTS]
    children = []
    plan = ['# tick entry kind volume fade countdown']
    for n in range(STEPS):
        # Update n mixes with the volumes of the ticks before it.
        for child in children:
            if child.gain is not None:
                child.gains[n] = child.gain
        if n >= 1:
            for i, (ev, chance, silent, play, volume, fade) in enumerate(CONTEXTS):
                e = entries[i]
                e['countdown'] = f32(e['countdown'] - DT)
                if e['countdown'] > 0.0:
                    continue
                child = e['child']
                if child is not None and n > child.gone_after():
                    child = e['child'] = None
                if child is not None and child.one_shot and n > child.first_update():
                    raise SystemExit('the run rolls while a one-shot child may be ending')
                roll = f32(unit() * 100.0)
                if chance >= roll:
                    level = draw(volume)
                    if child is not None:
                        fade_time = draw(fade)
                        child.fade.restart(level, fade_time)
                        kind = 'relevel'
                    else:
                        fade_time = 0.0
                        child = Child(SOUNDS[ev], n, ONE_SHOT[ev], EVENT_MS[ev])
                        child.fade.restart(level, 0.0)
                        children.append(child)
                        e['child'] = child
                        kind = 'new'
                    e['countdown'] = draw(play)
                else:
                    if child is not None:
                        raise SystemExit('the run stops a child, which the model does not mix')
                    level, fade_time, kind = 0.0, 0.0, 'silent'
                    e['countdown'] = draw(silent)
                plan.append('%d %d %s %.7g %.7g %.7g' % (n, i, kind, level, fade_time, e['countdown']))
        for child in children:
            child.tick(n)

    side = math.cos(math.pi / 4), math.sin(math.pi / 4)
    samples = []
    for n in range(STEPS):
        for f in range(STEP_FRAMES):
            x = 0.0
            for child in children:
                if n not in child.gains or n < child.first_update():
                    continue
                at = (n - child.first_update()) * STEP_FRAMES + f
                if at < len(child.sound):
                    x += child.sound[at] / 32768.0 * child.gains[n]
            for s in side:
                samples.append(max(-32768, min(32767, int(round(x * s * 32767)))))
    return samples, plan, children


def main():
    out = sys.argv[1]
    samples, plan, children = run()
    if sum(1 for c in children if c.one_shot) < 2 or sum(1 for line in plan if ' relevel ' in line) < 2:
        raise SystemExit('the seed gives too plain a run')
    with open(os.path.join(out, 'Bed.bank'), 'wb') as f:
        f.write(the_bank())
    with open(os.path.join(out, 'bed_plan.txt'), 'w') as f:
        f.write('\n'.join(plan) + '\n')
    with open(os.path.join(out, 'bed_mix.txt'), 'w') as f:
        f.write('\n'.join(str(s) for s in samples) + '\n')


if __name__ == '__main__':
    main()
