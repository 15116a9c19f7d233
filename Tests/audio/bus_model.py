# The audio-thread bus tests' independent half, in plain Python:
#   decode             reads "CreateBus" payloads (hex, one a line) from
#                      stdin and prints name|key|parent key|index|low|high
#   sources <folder>   writes the two test sounds as 16-bit PCM WAV files
#   mix                prints the samples the bus mix test must capture
#
# The mix follows the stand-in mixer's rules (Platform/audio/LowLevel.h)
# and the buses' rules for group volumes, mutes, pauses and filters, with
# the test's bus tree and steps written out here by hand.
import math
import os
import struct
import sys

RATE = 48000
STEP = 960  # output frames per update
STEPS = 6
FRAMES = 6000

# --- "CreateBus": name (32 bytes, zero-terminated), key, parent key (64-bit
# Symbols), index int32, has low-pass uint8, has high-pass uint8, padding.
CREATE_BUS = struct.Struct('<32sQQiBB2x')


def decode():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        data = bytes.fromhex(line)
        if len(data) != CREATE_BUS.size:
            print('size %d' % len(data))
            continue
        name, key, parent, index, low, high = CREATE_BUS.unpack(data)
        name = name.split(b'\0', 1)[0].decode('utf-8')
        print('%s|%016x|%016x|%d|%d|%d' % (name, key, parent, index, low, high))


# --- the sources: exact integers, so the model adds what the files hold.
def music_frames():
    return [(int(round(9000 * math.sin(2 * math.pi * i / 64))),
             int(round(-7000 * math.sin(2 * math.pi * i / 40)))) for i in range(FRAMES)]


def effect_frames():
    return [int(round(8000 * math.sin(2 * math.pi * i / 30))) for i in range(FRAMES)]


def wave(channels, samples):
    data = b''.join(struct.pack('<h', v) for v in samples)
    fmt = struct.pack('<HHIIHH', 1, channels, RATE, RATE * 2 * channels, 2 * channels, 16)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body


def sources(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'music.wav'), 'wb') as f:
        f.write(wave(2, [v for frame in music_frames() for v in frame]))
    with open(os.path.join(folder, 'effect.wav'), 'wb') as f:
        f.write(wave(1, effect_frames()))


# --- the mix
class OnePole:
    def __init__(self, low):
        self.low = low
        self.last_in = [0.0, 0.0]
        self.last_out = [0.0, 0.0]

    def run(self, side, x, cutoff):
        decay = math.exp(-2 * math.pi * cutoff / RATE)
        if self.low:
            y = self.last_out[side] + (1 - decay) * (x - self.last_out[side])
        else:
            y = decay * (self.last_out[side] + x - self.last_in[side])
        self.last_in[side] = x
        self.last_out[side] = y
        return y


def db(value):
    return 10 ** (value / 20)


def pcm(value):
    scaled = value * 32767
    rounded = math.floor(abs(scaled) + 0.5) * (1 if scaled >= 0 else -1)
    return max(-32768, min(32767, int(rounded)))


def mix():
    # The tree: master (-6 dB) > master_User > music (low-pass 3000 Hz) >
    # music_User, which plays the music; master_User > fx (-3 dB, high-pass
    # 400 Hz), which plays the effect directly (fx is no standard bus).
    music = music_frames()
    effect = effect_frames()
    low = OnePole(True)
    high = OnePole(False)
    top = 22000.0
    music_user_volume = 1.0
    fx_scale = 1.0
    master_muted = fx_muted = music_paused = False
    low_cutoff, high_cutoff = 3000.0, 400.0
    music_fade_db = 0.0
    music_position = 0
    out = []
    for step in range(STEPS):
        if step == 1:
            music_user_volume = 0.5
            fx_scale = 0.5
        elif step == 2:
            master_muted = True
        elif step == 3:
            master_muted = False
            music_paused = True
        elif step == 4:
            music_paused = False
            low_cutoff = 3000.0 * 0.25
            high_cutoff = (top - 400.0) * (1 - 0.5) + 400.0
        elif step == 5:
            music_fade_db = -12.0 * 0.02 / 0.04
            fx_muted = True
        master_gain = 0.0 if master_muted else db(-6)
        music_gain = db(music_fade_db)
        fx_gain = 0.0 if fx_muted else db(-3) * fx_scale
        for n in range(step * STEP, (step + 1) * STEP):
            frame = [0.0, 0.0]
            source = (0.0, 0.0)
            if not music_paused:
                if music_position < FRAMES:
                    left, right = music[music_position]
                    source = (left / 32768.0 * music_user_volume, right / 32768.0 * music_user_volume)
                music_position += 1
            mono = effect[n] / 32768.0 if n < FRAMES else 0.0
            effect_sides = (mono * math.cos(math.pi / 4), mono * math.sin(math.pi / 4))
            for side in range(2):
                music_out = low.run(side, source[side], low_cutoff) * music_gain
                fx_out = high.run(side, effect_sides[side], high_cutoff) * fx_gain
                frame[side] = (music_out + fx_out) * master_gain
            out.extend(pcm(v) for v in frame)
    print(' '.join(str(v) for v in out))


if __name__ == '__main__':
    command = sys.argv[1] if len(sys.argv) > 1 else ''
    if command == 'decode':
        decode()
    elif command == 'sources':
        sources(sys.argv[2])
    elif command == 'mix':
        mix()
    else:
        sys.exit('usage: bus_model.py decode | sources <folder> | mix')
