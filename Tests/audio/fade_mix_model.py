#!/usr/bin/env python3
"""What the stand-in should mix for one low-level voice whose volume fades.

The voice itself is lowlevel_mix_model.py's; this adds the channel's fades
as the audio thread moves them: each tick every unfinished fade moves on by
the tick's step, and when any moved the voice's volume becomes
volume x 10^(sum of the fades' current dB / 20) for the update that follows.
A fade (re)started before a tick begins at the current value of the fade it
replaces (0 dB for a new one), lasts at least 1 ms, and is first moved by
that tick.

Case fields, besides lowlevel_mix_model.py's:
  tick_seconds: the step of every tick
  fades: [{step, restart, target, duration}] started before tick `step`;
         `restart` is the index of an earlier entry whose fade it restarts,
         or -1 for a new fade
Arguments are pairs of case file and output file.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lowlevel_mix_model as lowlevel  # noqa: E402

SHORTEST_FADE = 0.001


class Fade:
    def __init__(self):
        self.start = 0.0
        self.target = 0.0
        self.duration = 0.0
        self.elapsed = 0.0

    def current(self):
        if abs(self.duration) <= 1e-6:
            return self.target
        return self.start + (self.target - self.start) * self.elapsed / self.duration


def mix(case):
    voice = lowlevel.Voice(case)
    base_gain = voice.gain
    fades = []      # in the order made
    by_entry = []   # the fade each entry of the case started or restarted
    samples = []
    for step in range(case["steps"]):
        for entry in case["fades"]:
            if entry["step"] != step:
                continue
            fade = by_entry[entry["restart"]] if entry["restart"] >= 0 else None
            if fade is None:
                fade = Fade()
                fades.append(fade)
            fade.start = fade.current()
            fade.target = entry["target"]
            fade.duration = max(entry["duration"], SHORTEST_FADE)
            fade.elapsed = 0.0
            by_entry.append(fade)
        if step == 0:  # the first tick starts the voice at the fades' start
            voice.gain = base_gain * 10.0 ** (sum(f.current() for f in fades) / 20.0)
        else:
            moved = False
            for fade in fades:
                if fade.elapsed < fade.duration:
                    fade.elapsed = min(max(fade.elapsed + case["tick_seconds"], 0.0), fade.duration)
                    moved = True
            if moved:
                voice.gain = base_gain * 10.0 ** (sum(f.current() for f in fades) / 20.0)
        lowlevel.render_step(voice, case, samples)
    return samples


if __name__ == "__main__":
    lowlevel.write_mixes(mix, sys.argv[1:])
