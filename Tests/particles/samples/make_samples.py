# Writes the particle-sample fixtures of ParticlePropertySamplesTest.cpp from
# the stored layout, independently of the engine: meta stream files
# (current format, an empty version table) holding one sample table: its
# count as an int32, then count x 12 floats. Also writes tables that lie
# about their count, and the saved inputs of the particle-samples fuzzer
# (also bytes that are no stream).
#   python3 make_samples.py   (writes next to itself)
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)

def stream(body):
    # Magic "MSV5", three section sizes, no version table, then section 1.
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body

def sample(i):
    # Float k of sample i is 10 i + k: every float of every sample differs.
    return struct.pack('<12f', *[10.0 * i + k for k in range(12)])

def table(count, stored=None):
    # `stored`: how many samples really follow (default: count).
    stored = count if stored is None else stored
    return i32(count) + b''.join(sample(i) for i in range(stored))

GOOD = {
    'three.samples': table(3),
    'five.samples': table(5),
    'empty.samples': table(0),
}

# Each a way the count lies; every one must fail the read.
BAD = {
    'negative_count.samples': i32(-1),
    'most_negative_count.samples': i32(-2**31),
    'count_past_32_bit_bytes.samples': i32(89478486) + sample(0),
    'largest_count.samples': i32(2**31 - 1) + sample(0),
    'count_past_the_data.samples': table(4, stored=3),
    'cut_sample.samples': table(2)[:-5],
    'count_cut.samples': i32(3)[:2],
}

def write(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, body in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(stream(body))

if __name__ == '__main__':
    write(HERE, GOOD)
    write(HERE, BAD)
    saved = dict(GOOD)
    saved.update(BAD)
    folder = os.path.join(HERE, '..', 'fuzz_inputs', 'particle_samples')
    write(folder, saved)
    # Bytes that open as no stream at all.
    for name, raw in {'empty_file.samples': b'', 'bare_count.samples': i32(3)}.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(raw)
