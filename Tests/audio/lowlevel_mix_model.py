#!/usr/bin/env python3
"""What the middleware stand-in should mix for one low-level voice.

A plain model of the stand-in's mixer as its interface states it (48 kHz
stereo, linear reads, loop points, sync points, constant-power pan for mono
and balance for stereo, one-pole filters, the 3D linear-square roll-off,
group gains, rounding to 16 bits), written without the engine. It reads a
case as JSON and writes the expected interleaved 16-bit samples, one per
line; its arguments are pairs of case file and output file.

Case fields:
  sound:  rate, channels, samples (interleaved int16), loop_start, loop_end
          (inclusive), sync (sample frames of the sync points)
  voice:  volume, pitch, pan, looping, start_frame, is3d, min, max,
          position [x, y, z] (listener at the origin), lowpass and highpass
          (cutoff Hz or null), bus_gain (product of the groups' volumes)
  steps, step_frames: the updates and the frames each mixes
  gentle_stop_before: the update before which the voice is asked to leave
          its loop (loop off; at its next sync point it jumps past the loop
          end), or -1
"""

import json
import math
import sys

MIX_RATE = 48000.0


class Voice:
    def __init__(self, case):
        sound = case["sound"]
        voice = case["voice"]
        self.rate = sound["rate"]
        self.channels = sound["channels"]
        self.data = sound["samples"]
        self.frames = len(self.data) // self.channels
        self.loop_start = sound["loop_start"]
        self.loop_end = sound["loop_end"]
        self.sync = sorted(sound["sync"])
        self.volume = voice["volume"]
        self.pitch = voice["pitch"]
        self.pan = 0.0 if voice["is3d"] else voice["pan"]
        self.loop_normal = voice["looping"]
        self.loop_count = -1 if voice["looping"] else 0
        self.position = float(voice["start_frame"])
        self.last_frame = voice["start_frame"] if voice["start_frame"] > 0 else -1
        self.live = True
        self.leave_at_sync = False
        self.gain = self.volume * distance_gain(voice) * voice["bus_gain"]
        self.filters = []
        for kind in ("lowpass", "highpass"):
            if voice[kind] is not None:
                self.filters.append(Filter(kind, voice[kind]))

    def looping(self):
        return self.loop_normal and self.loop_count != 0

    def at(self, frame, side):
        if 0 <= frame < self.frames:
            return self.data[frame * self.channels + side] / 32768.0
        return 0.0

    def sample(self):
        frame = math.floor(self.position)
        fraction = self.position - frame
        following = frame + 1
        if self.looping() and frame == self.loop_end:
            following = self.loop_start

        def read(side):
            return self.at(frame, side) * (1.0 - fraction) + self.at(following, side) * fraction

        if self.channels == 1:
            value = read(0)
            angle = (self.pan + 1.0) * math.pi / 4.0
            return value * math.cos(angle), value * math.sin(angle)
        return read(0) * min(1.0, 1.0 - self.pan), read(1) * min(1.0, 1.0 + self.pan)

    def fire_passed(self, frame):
        """Sync points up to `frame`; False when a point moved or stopped the voice."""
        if frame <= self.last_frame:
            return True
        due = [point for point in self.sync if self.last_frame < point <= frame]
        self.last_frame = frame
        for _ in due:
            if not self.leave_at_sync:
                continue
            self.leave_at_sync = False
            target = self.loop_end + 1
            if target < self.frames:  # a seek past the end is refused
                self.position = float(target)
                self.last_frame = target
                return False
        return True

    def render(self, count):
        out = [(0.0, 0.0)] * count
        step = self.pitch * self.rate / MIX_RATE
        i = 0
        while i < count and self.live:
            if not self.fire_passed(math.floor(self.position)):
                continue
            out[i] = self.sample()
            i += 1
            self.position += step
            if self.looping() and self.position >= self.loop_end + 1.0:
                if not self.fire_passed(self.loop_end):
                    continue
                self.position -= self.loop_end + 1.0 - self.loop_start
                if self.loop_count > 0:
                    self.loop_count -= 1
                self.last_frame = self.loop_start - 1
            elif not self.looping() and self.position >= self.frames:
                if not self.fire_passed(self.frames - 1):
                    continue
                self.live = False
        for dsp in self.filters:
            out = dsp.process(out)
        return [(left * self.gain, right * self.gain) for left, right in out]


class Filter:
    def __init__(self, kind, cutoff):
        self.kind = kind
        self.decay = math.exp(-2.0 * math.pi * cutoff / MIX_RATE)
        self.last_in = [0.0, 0.0]
        self.last_out = [0.0, 0.0]

    def process(self, frames):
        result = []
        for frame in frames:
            pair = []
            for side in (0, 1):
                x = frame[side]
                if self.kind == "lowpass":
                    y = self.last_out[side] + (1.0 - self.decay) * (x - self.last_out[side])
                else:
                    y = self.decay * (self.last_out[side] + x - self.last_in[side])
                self.last_in[side] = x
                self.last_out[side] = y
                pair.append(y)
            result.append(tuple(pair))
        return result


def distance_gain(voice):
    if not voice["is3d"]:
        return 1.0
    d = math.sqrt(sum(c * c for c in voice["position"]))
    nearest, farthest = voice["min"], voice["max"]
    if d <= nearest:
        return 1.0
    if d >= farthest:
        return 0.0
    t = (farthest - d) / (farthest - nearest)
    return t * t


def to_pcm(value):
    scaled = value * 32767.0
    rounded = int(math.floor(abs(scaled) + 0.5))
    rounded = rounded if scaled >= 0 else -rounded
    return max(-32768, min(32767, rounded))


def render_step(voice, case, samples):
    """Appends one update of the voice, as interleaved 16-bit samples."""
    for left, right in voice.render(case["step_frames"]):
        samples.append(to_pcm(left))
        samples.append(to_pcm(right))


def mix(case):
    voice = Voice(case)
    samples = []
    for step in range(case["steps"]):
        if step == case["gentle_stop_before"]:
            voice.loop_normal = False
            voice.leave_at_sync = True
        render_step(voice, case, samples)
    return samples


def write_mixes(mix_case, arguments):
    """Mixes each case file of the pairs of case file and output file."""
    for source_name, target_name in zip(arguments[0::2], arguments[1::2]):
        with open(source_name) as source:
            samples = mix_case(json.load(source))
        with open(target_name, "w") as target:
            target.write("\n".join(str(s) for s in samples) + "\n")


if __name__ == "__main__":
    write_mixes(mix, sys.argv[1:])
