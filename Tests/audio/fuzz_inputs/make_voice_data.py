# Writes the saved inputs of the voice data fuzzer from the stored layout,
# independently of the engine: a current-format meta stream ("5VSM", an
# empty version table) holding the described members in order - the
# encrypted flag ('1' or '0'), the length (float), the packet byte total,
# samples per packet, sample rate and mode (32-bit each), then the packet
# positions in a block (a 32-bit size that counts itself, the count, the
# positions) - followed by the packet bytes themselves. Also writes files
# whose positions leave the packet bytes or go backwards.
#   python3 make_voice_data.py   (writes into voice_data/)
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def block(body): return u32(len(body) + 4) + body

def meta_file(body):
    return u32(0x4D535635) + u32(len(body)) + u32(0) + u32(0) + u32(0) + body

def voice(positions, packets, total=None, encrypted=True, length=1.5, samples=640, rate=16000, mode=2):
    total = len(packets) if total is None else total
    header = (b'1' if encrypted else b'0') + f32(length) + i32(total) + i32(samples) + i32(rate) + i32(mode)
    header += block(i32(len(positions)) + b''.join(i32(p) for p in positions))
    return meta_file(header + packets)

PACKETS = bytes(range(0x40, 0x40 + 12))

def main():
    for name, data in files().items():
        os.makedirs(os.path.join(HERE, 'voice_data'), exist_ok=True)
        with open(os.path.join(HERE, 'voice_data', name), 'wb') as out:
            out.write(data)

def files():
    return {
        'three_packets.voice': voice([0, 4, 9], PACKETS),
        'no_packets.voice': voice([], b'', encrypted=False, length=0.0),
        'position_past_packets.voice': voice([0, 4, 12], PACKETS),
        'descending.voice': voice([0, 9, 4], PACKETS),
        'negative_position.voice': voice([-1, 4], PACKETS),
        'total_past_stream.voice': voice([0, 4], PACKETS, total=13),
        'negative_total.voice': voice([], PACKETS, total=-4),
        'cut_in_positions.voice': voice([0, 4, 9], PACKETS)[:45],
    }

if __name__ == '__main__':
    main()
