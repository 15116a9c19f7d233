# Writes Speex-coded voice data records and what they must decode to,
# without the engine:
#   - a synthetic voice made with numpy, coded by Debian's speexenc;
#   - its packets lifted from the Ogg pages (parsed here) into a voice data
#     record (the stored layout written by fuzz_inputs/make_voice_data.py),
#     packets 0, 64, 128, ... enciphered in their whole 8-byte blocks with the
#     engine's data variant of Blowfish under the test key;
#   - speexdec's decoding of the same Ogg file, as raw 16-bit samples, and
#     the samples speexdec drops before its decoder's look-ahead.
# The Blowfish here is written from the published algorithm; its block
# routine is checked against the cryptography package's Blowfish before use.
#   /usr/bin/python3 make_speex_voice.py OUT_FOLDER
# writes into OUT_FOLDER, for each of narrow.*, wide.*, ultra.*: .voice,
# .pcm and .txt ("skip S\nframe F\npackets N\n"), and the cipher edge files
# edges_enciphered.voice, edges_clear.voice, edges_stored_clear.voice, and undecodable.voice.
import os
import struct
import subprocess
import sys
import warnings
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fuzz_inputs'))
import make_voice_data  # noqa: E402

TEST_KEY = b'voice test key'
CIPHER_INTERVAL = 64
BLOCK = 8
# The data routines apply the subkeys of the first four rounds in this order.
DATA_ORDER = [2, 0, 3, 1] + list(range(4, 18))
STANDARD_ORDER = list(range(18))
STORED_FRAME_SIZE = 100  # deliberately not the decoder's

CASES = [
    # name, rate, speexenc's band option
    ('narrow', 8000, '--narrowband'),
    ('wide', 16000, '--wideband'),
    ('ultra', 32000, '--ultra-wideband'),
]


# --- Blowfish ---------------------------------------------------------------

def pi_fraction_words(count):
    """The first `count` 32-bit words of pi's fraction (Machin's formula)."""
    bits = 32 * count + 64
    one = 1 << bits

    def arctan_inverse(x):
        total = term = one // x
        x2 = x * x
        n = 1
        while term:
            term //= x2
            n += 2
            total += -(term // n) if (n // 2) % 2 else term // n
        return total

    pi = 16 * arctan_inverse(5) - 4 * arctan_inverse(239)
    fraction = (pi - 3 * one) >> 64
    return [(fraction >> (32 * (count - 1 - i))) & 0xFFFFFFFF for i in range(count)]


class Blowfish:
    def __init__(self, key):
        words = pi_fraction_words(18 + 4 * 256)
        self.p = words[:18]
        self.s = [words[18 + 256 * i:18 + 256 * (i + 1)] for i in range(4)]
        for i in range(18):
            word = 0
            for j in range(4):
                word = (word << 8) | key[(4 * i + j) % len(key)]
            self.p[i] ^= word
        left = right = 0
        for i in range(0, 18, 2):
            left, right = self.block(left, right, STANDARD_ORDER)
            self.p[i], self.p[i + 1] = left, right
        for box in self.s:
            for i in range(0, 256, 2):
                left, right = self.block(left, right, STANDARD_ORDER)
                box[i], box[i + 1] = left, right

    def f(self, x):
        s = self.s
        return ((((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) & 0xFFFFFFFF) ^ s[2][(x >> 8) & 0xFF])
                + s[3][x & 0xFF]) & 0xFFFFFFFF

    def block(self, left, right, order):
        for i in range(16):
            left ^= self.p[order[i]]
            right ^= self.f(left)
            left, right = right, left
        left, right = right, left
        right ^= self.p[order[16]]
        left ^= self.p[order[17]]
        return left, right

    def encipher_published(self, data):
        out = b''
        for i in range(0, len(data), BLOCK):
            left, right = struct.unpack('>II', data[i:i + BLOCK])
            out += struct.pack('>II', *self.block(left, right, STANDARD_ORDER))
        return out

    def encipher_data(self, data):
        """The engine's data variant: little-endian halves, the data order."""
        assert len(data) % BLOCK == 0
        out = b''
        for i in range(0, len(data), BLOCK):
            left, right = struct.unpack('<II', data[i:i + BLOCK])
            out += struct.pack('<II', *self.block(left, right, DATA_ORDER))
        return out


def checked_cipher(key):
    cipher = Blowfish(key)
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
        reference = Cipher(algorithms.Blowfish(key), modes.ECB()).encryptor()
    sample = bytes(range(64))
    if cipher.encipher_published(sample) != reference.update(sample) + reference.finalize():
        sys.exit('make_speex_voice: our Blowfish disagrees with the cryptography package')
    return cipher


def encipher_packet(cipher, index, packet):
    """Whole blocks of packets 0, 64, ... longer than one block; the rest clear."""
    if index % CIPHER_INTERVAL or len(packet) <= BLOCK:
        return packet
    whole = len(packet) // BLOCK * BLOCK
    return cipher.encipher_data(packet[:whole]) + packet[whole:]


# --- Ogg ----------------------------------------------------------------------

def ogg_pages(data):
    """(granule position, [packets completed on the page]) per page."""
    pages = []
    pending = b''
    at = 0
    while at < len(data):
        if data[at:at + 4] != b'OggS' or at + 27 > len(data):
            sys.exit('make_speex_voice: no Ogg page at %d' % at)
        granule = struct.unpack_from('<q', data, at + 6)[0]
        segments = data[at + 26]
        lacing = data[at + 27:at + 27 + segments]
        body = at + 27 + segments
        done = []
        for size in lacing:
            pending += data[body:body + size]
            body += size
            if size < 255:
                done.append(pending)
                pending = b''
        pages.append((granule, done))
        at = body
    return pages


def speex_header(packet):
    if packet[:8] != b'Speex   ':
        sys.exit('make_speex_voice: the first packet is not a Speex header')
    rate, mode, _, channels, _, frame_size, _, frames_per_packet = struct.unpack_from('<8i', packet, 36)
    if channels != 1 or frames_per_packet != 1:
        sys.exit('make_speex_voice: expected one channel and one frame per packet')
    return rate, mode, frame_size


# --- the voice ----------------------------------------------------------------

def speech_like(rate, seconds, seed):
    """Voiced stretches with a moving pitch and formant-ish harmonics, noise
    bursts and pauses."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(rate * seconds)) / rate
    pitch = 120 + 40 * np.sin(2 * np.pi * 0.7 * t) + 15 * np.sin(2 * np.pi * 3.1 * t)
    phase = 2 * np.pi * np.cumsum(pitch) / rate
    voiced = sum((0.6 / k) * np.sin(k * phase) * (1 + 0.5 * np.sin(2 * np.pi * (0.3 + 0.1 * k) * t))
                 for k in range(1, 12))
    envelope = np.clip(np.sin(2 * np.pi * 1.3 * t) * 1.5 + 0.5, 0, 1)
    noise = rng.standard_normal(t.size) * (np.sin(2 * np.pi * 0.45 * t) > 0.6) * 0.25
    signal = voiced * envelope + noise
    return (np.clip(signal / np.max(np.abs(signal)), -1, 1) * 16000).astype('<i2')


def write_wav(path, rate, samples):
    with wave.open(path, 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())


def read_wav(path):
    with wave.open(path, 'rb') as wav:
        if wav.getnchannels() != 1 or wav.getsampwidth() != 2:
            sys.exit('make_speex_voice: speexdec wrote an unexpected WAV')
        return wav.readframes(wav.getnframes())


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def voice_record(packets, rate, mode, seconds, encrypted, cipher):
    stored = [encipher_packet(cipher, i, p) for i, p in enumerate(packets)] if encrypted else packets
    positions = []
    total = 0
    for packet in stored:
        positions.append(total)
        total += len(packet)
    return make_voice_data.voice(positions, b''.join(stored), encrypted=encrypted, length=seconds,
                                 samples=STORED_FRAME_SIZE, rate=rate, mode=mode)


def coded(folder, name, rate, band, seconds, seed):
    wav = os.path.join(folder, name + '.in.wav')
    ogg = os.path.join(folder, name + '.spx')
    out = os.path.join(folder, name + '.out.wav')
    write_wav(wav, rate, speech_like(rate, seconds, seed))
    run('speexenc', band, wav, ogg)
    run('speexdec', ogg, out)
    with open(ogg, 'rb') as f:
        pages = ogg_pages(f.read())
    packets = [p for _, done in pages for p in done]
    header_rate, mode, frame_size = speex_header(packets[0])
    audio = packets[2:]
    # What speexdec drops before its decoder's look-ahead: the first audio
    # page's frames beyond its granule position.
    seen = 0
    for granule, done in pages:
        if seen >= 2 and done:
            skip = len(done) * frame_size - granule
            break
        seen += len(done)
    return audio, header_rate, mode, frame_size, skip, read_wav(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    cipher = checked_cipher(TEST_KEY)
    seconds = 4.2  # about 210 packets: 0, 64, 128 and 192 are enciphered
    narrow = None
    for seed, (name, rate, band) in enumerate(CASES):
        packets, header_rate, mode, frame_size, skip, decoded = coded(folder, name, rate, band, seconds, seed)
        with open(os.path.join(folder, name + '.voice'), 'wb') as f:
            f.write(voice_record(packets, header_rate, mode, seconds, True, cipher))
        with open(os.path.join(folder, name + '.pcm'), 'wb') as f:
            f.write(decoded)
        with open(os.path.join(folder, name + '.txt'), 'w') as f:
            f.write('skip %d\nframe %d\npackets %d\n' % (skip, frame_size, len(packets)))
        if name == 'narrow':
            narrow = (packets, header_rate, mode)

    # The cipher's edges on narrowband frames cut to chosen lengths: packet 0
    # of 13 bytes (one block and 5 clear bytes), 64 of exactly 8 (never
    # enciphered), 128 of 16 (two blocks), 192 of 21.
    packets, rate, mode = narrow
    packets = list(packets)
    for index, length in ((0, 13), (64, 8), (128, 16), (192, 21)):
        packets[index] = packets[index][:length]
        assert len(packets[index]) == length
    for name, encrypted, stored_cipher in (('edges_enciphered', True, cipher), ('edges_clear', False, None)):
        with open(os.path.join(folder, name + '.voice'), 'wb') as f:
            f.write(voice_record(packets, rate, mode, seconds, encrypted, stored_cipher))
    # A narrowband frame whose first bits name sub-mode 12, which does not exist.
    with open(os.path.join(folder, 'undecodable.voice'), 'wb') as f:
        f.write(make_voice_data.voice([0, 11], packets[0][:11] + b'\x60' + bytes(10), encrypted=False,
                                      length=0.04, samples=STORED_FRAME_SIZE, rate=rate, mode=mode))
    # Marked encrypted but stored clear: decodes differently if the cipher runs.
    positions = [sum(len(p) for p in packets[:i]) for i in range(len(packets))]
    with open(os.path.join(folder, 'edges_stored_clear.voice'), 'wb') as f:
        f.write(make_voice_data.voice(positions, b''.join(packets), encrypted=True, length=seconds,
                                      samples=STORED_FRAME_SIZE, rate=rate, mode=mode))


if __name__ == '__main__':
    main()
