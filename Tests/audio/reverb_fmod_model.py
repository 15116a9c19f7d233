#!/usr/bin/env python3
"""Reverb definitions and the middleware reverb properties they should give,
worked out with numpy in 32-bit floats apart from the engine.

Prints one case per line, fields joined by "|": a name, the thirteen float
members of the definition in member order, then the twelve properties
DecayTime, EarlyDelay, LateDelay, HFReference, HFDecayRatio, Diffusion,
Density, LowShelfFrequency, LowShelfGain, HighCut, EarlyLateMix, WetLevel.
"""

import numpy as np

f = np.float32

# Room, RoomHF, RoomLF, DecayTime, DecayHFRatio, Reflections,
# ReflectionsDelay, Reverb, ReverbDelay, HFReference, LFReference,
# Diffusion, Density.
GENERIC = (-10.0, -1.0, 0.0, 1.49, 0.83, -26.02, 0.007, 2.0, 0.011, 5000.0, 250.0, 100.0, 100.0)

CASES = {
    "generic room": GENERIC,
    # No high-frequency cut: the cut-off is the ceiling.
    "flat high end": GENERIC[:1] + (0.0,) + GENERIC[2:],
    # A very dark room cuts below the floor of 20 Hz.
    "dark room": (-10.0, -80.0, 0.0, 1.49, 0.83, -26.02, 0.007, 2.0, 0.011, 100.0, 250.0, 100.0, 100.0),
    # Ratio and low shelf above their ranges; reflections off.
    "clamped": (-10.0, -6.0, 30.0, 2.0, 1.5, -100.0, 0.02, -10.0, 0.03, 4000.0, 200.0, 80.0, 60.0),
    # Ratio and low shelf below their ranges; a loud room is held at +20 dB.
    "loud": (15.0, -3.0, -50.0, 0.5, -0.2, 0.0, 0.001, 10.0, 0.002, 6000.0, 300.0, 50.0, 40.0),
    # A silent room is held at -80 dB.
    "silent": (-100.0, -0.5, 0.0, 1.0, 0.5, -90.0, 0.005, -90.0, 0.005, 5000.0, 250.0, 100.0, 100.0),
}


def convert(d):
    room, room_hf, room_lf, decay, hf_ratio, refl, refl_delay, rev, rev_delay, hf_ref, lf_ref, diff, dens = map(f, d)
    out = [decay * f(1000), refl_delay * f(1000), rev_delay * f(1000), hf_ref,
           np.clip(hf_ratio * f(100), f(0), f(100)), diff, dens, lf_ref,
           np.clip(room_lf, f(-36), f(12))]
    if room_hf < 0:
        g = np.power(f(10), room_hf / f(20))
        cut = hf_ref / np.sqrt((f(1) - g) / g)
    else:
        cut = f(20000)
    out.append(np.clip(cut, f(20), f(20000)))
    if refl > f(-100):
        r = np.power(f(10), (rev - refl) / f(20))
        out.append(r / (r + f(1)) * f(100))
    else:
        out.append(f(100))
    wet = f(10) * np.log10(np.power(f(10), refl / f(10)) + np.power(f(10), rev / f(10))) + room
    out.append(np.clip(wet, f(-80), f(20)))
    return [f(x) for x in out]


if __name__ == "__main__":
    for name, definition in CASES.items():
        fields = [name] + [repr(float(f(x))) for x in definition] + [repr(float(x)) for x in convert(definition)]
        print("|".join(fields))
