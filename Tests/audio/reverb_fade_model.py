#!/usr/bin/env python3
"""The low-level reverb a fade sets tick by tick, worked out with numpy in
32-bit floats apart from the engine.

Every fade starts at the "Off" environment (the generic room with room and
room HF at -100 dB, no diffusion or density, not enabled) and moves on by
twice the tick's seconds (0.05 s here) each tick until it reaches 1. A
disabled result sets the "Off" environment's properties.

Prints, per case, one "target" line: name, enabled (0 or 1) and the thirteen
float members in member order; then one "tick" line per tick while the fade
runs: name, tick number from 1, progress, and the twelve properties.
"""

import numpy as np

from reverb_fmod_model import convert

f = np.float32

OFF = (-100.0, -100.0, 0.0, 1.49, 0.83, -26.02, 0.007, 2.0, 0.011, 5000.0, 250.0, 0.0, 0.0)

# name: (enabled, members)
CASES = {
    # A quiet room: -30 dB of room effect over the generic room's levels.
    "quiet room": (1, (-30.0, -1.0, 0.0, 1.49, 0.83, -26.02, 0.007, 2.0, 0.011, 5000.0, 250.0, 100.0, 100.0)),
    # Every member away from "Off", so a member the fade leaves behind shows.
    "hall": (1, (-8.0, -5.0, -3.0, 3.9, 0.7, -12.3, 0.02, -0.02, 0.029, 4000.0, 200.0, 90.0, 80.0)),
    # A disabled room is off from the first tick to the last.
    "disabled hall": (0, (-8.0, -5.0, -3.0, 3.9, 0.7, -12.3, 0.02, -0.02, 0.029, 4000.0, 200.0, 90.0, 80.0)),
}


def blend(a, b, t):
    if t >= f(1):
        return [f(x) for x in b]
    return [f(x) + (f(y) - f(x)) * t for x, y in zip(a, b)]


def main():
    for name, (enabled, target) in CASES.items():
        print("|".join([name, "target", str(enabled)] + [repr(float(f(x))) for x in target]))
        progress = f(0)
        tick = 0
        while progress < f(1):
            tick += 1
            progress = min(f(1), progress + f(0.05) * f(2))
            # "Off" is not enabled: the blend is enabled when the target is.
            if enabled:
                properties = convert(blend(OFF, target, progress))
            else:
                properties = convert(OFF)
            print("|".join([name, str(tick), repr(float(progress))] + [repr(float(x)) for x in properties]))


if __name__ == "__main__":
    main()
