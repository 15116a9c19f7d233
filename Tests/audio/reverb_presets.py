#!/usr/bin/env python3
"""The named reverb environments, written down apart from the engine.

The values are the I3DL2 rendering guideline's environment presets, in its
own parameter order. Prints one record per line, fields joined by "|", in
the order the engine's preset record keeps them.
"""

# The display names by table index.
NAMES = [
    "Off", "Generic", "Padded Cell", "Room", "Bathroom", "Living Room", "Stone Room", "Auditorium",
    "Concert Hall", "Cave", "Arena", "Hangar", "Carpeted Hallway", "Hallway", "Stone Corridor", "Alley",
    "Forest", "City", "Mountains", "Quarry", "Plain", "Parking Lot", "Sewer Pipe", "Underwater",
]

# Room, RoomHF, RoomRolloffFactor, DecayTime, DecayHFRatio, Reflections,
# ReflectionsDelay, Reverb, ReverbDelay, Diffusion, Density, HFReference.
I3DL2 = {
    "Generic":          (-1000, -100, 0.0, 1.49, 0.83, -2602, 0.007, 200, 0.011, 100.0, 100.0, 5000.0),
    "Padded Cell":      (-1000, -6000, 0.0, 0.17, 0.10, -1204, 0.001, 207, 0.002, 100.0, 100.0, 5000.0),
    "Room":             (-1000, -454, 0.0, 0.40, 0.83, -1646, 0.002, 53, 0.003, 100.0, 100.0, 5000.0),
    "Bathroom":         (-1000, -1200, 0.0, 1.49, 0.54, -370, 0.007, 1030, 0.011, 100.0, 60.0, 5000.0),
    "Living Room":      (-1000, -6000, 0.0, 0.50, 0.10, -1376, 0.003, -1104, 0.004, 100.0, 100.0, 5000.0),
    "Stone Room":       (-1000, -300, 0.0, 2.31, 0.64, -711, 0.012, 83, 0.017, 100.0, 100.0, 5000.0),
    "Auditorium":       (-1000, -476, 0.0, 4.32, 0.59, -789, 0.020, -289, 0.030, 100.0, 100.0, 5000.0),
    "Concert Hall":     (-1000, -500, 0.0, 3.92, 0.70, -1230, 0.020, -2, 0.029, 100.0, 100.0, 5000.0),
    "Cave":             (-1000, 0, 0.0, 2.91, 1.30, -602, 0.015, -302, 0.022, 100.0, 100.0, 5000.0),
    "Arena":            (-1000, -698, 0.0, 7.24, 0.33, -1166, 0.020, 16, 0.030, 100.0, 100.0, 5000.0),
    "Hangar":           (-1000, -1000, 0.0, 10.05, 0.23, -602, 0.020, 198, 0.030, 100.0, 100.0, 5000.0),
    "Carpeted Hallway": (-1000, -4000, 0.0, 0.30, 0.10, -1831, 0.002, -1630, 0.030, 100.0, 100.0, 5000.0),
    "Hallway":          (-1000, -300, 0.0, 1.49, 0.59, -1219, 0.007, 441, 0.011, 100.0, 100.0, 5000.0),
    "Stone Corridor":   (-1000, -237, 0.0, 2.70, 0.79, -1214, 0.013, 395, 0.020, 100.0, 100.0, 5000.0),
    "Alley":            (-1000, -270, 0.0, 1.49, 0.86, -1204, 0.007, -4, 0.011, 100.0, 100.0, 5000.0),
    "Forest":           (-1000, -3300, 0.0, 1.49, 0.54, -2560, 0.162, -613, 0.088, 79.0, 100.0, 5000.0),
    "City":             (-1000, -800, 0.0, 1.49, 0.67, -2273, 0.007, -2217, 0.011, 50.0, 100.0, 5000.0),
    "Mountains":        (-1000, -2500, 0.0, 1.49, 0.21, -2780, 0.300, -2014, 0.100, 27.0, 100.0, 5000.0),
    "Quarry":           (-1000, -1000, 0.0, 1.49, 0.83, -10000, 0.061, 500, 0.025, 100.0, 100.0, 5000.0),
    "Plain":            (-1000, -2000, 0.0, 1.49, 0.50, -2466, 0.179, -2514, 0.100, 21.0, 100.0, 5000.0),
    "Parking Lot":      (-1000, 0, 0.0, 1.65, 1.50, -1363, 0.008, -1153, 0.012, 100.0, 100.0, 5000.0),
    "Sewer Pipe":       (-1000, -1000, 0.0, 2.81, 0.14, 429, 0.014, 648, 0.021, 80.0, 60.0, 5000.0),
    "Underwater":       (-1000, -4000, 0.0, 1.49, 0.10, -449, 0.007, 1700, 0.011, 100.0, 100.0, 5000.0),
}


def record(index, name):
    if name == "Off":
        # The generic room with room and room HF at -10000 mB, no diffusion
        # or density, and the flags 0x33f.
        room, _, rolloff, decay, hf_ratio, reflections, refl_delay, reverb, rev_delay, _, _, hf_ref = I3DL2["Generic"]
        room, room_hf, diffusion, density, flags = -10000, -10000, 0.0, 0.0, 0x33F
    else:
        (room, room_hf, rolloff, decay, hf_ratio, reflections, refl_delay, reverb, rev_delay, diffusion, density,
         hf_ref) = I3DL2[name]
        flags = 0
    # The guideline has no low-frequency, modulation or environment-diffusion
    # values: no low change, ratio 1, 250 Hz, no modulation depth over 0.25 s,
    # and the environment diffusion as the diffusion's fraction.
    fields = [
        name, 0, index - 1, diffusion / 100.0, room, room_hf, 0, decay, hf_ratio, 1.0, reflections, refl_delay,
        reverb, rev_delay, 0.25, 0.0, hf_ref, 250.0, diffusion, density, flags,
    ]
    return "|".join(str(field) for field in fields)


for index, name in enumerate(NAMES):
    print(record(index, name))
