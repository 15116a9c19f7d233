# Writes the saved inputs of the voice decoding fuzzer (layout in
# Tests/fuzz/VoiceDecodeFuzzInputs.h): int8 mode, uint8 flags (bit 0
# encrypted), uint8 index decoded alone, uint8 count, count uint16
# positions, uint16 packet byte total, then the packet bytes. They hold the
# tables the decoder must refuse and packets at the cipher's edges.
# found_1 to found_4 there are inputs the fuzzer found, kept as they are.
#   python3 make_voice_decode.py   (writes into voice_decode/)
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

def decode_input(mode, positions, packets, total=None, encrypted=False, index=0):
    total = len(packets) if total is None else total
    head = struct.pack('<bBBB', mode, 1 if encrypted else 0, index, len(positions))
    return head + b''.join(struct.pack('<H', p) for p in positions) + struct.pack('<H', total) + packets

# Bytes that open a narrowband frame (sub-mode 5) and then run on.
FRAME = bytes([0x28, 0x9C, 0x41, 0x07, 0xE3, 0x15, 0x60, 0xAA, 0x0F, 0x31, 0xC4, 0x7E, 0x52, 0x90, 0x03, 0xB8])

def files():
    return {
        'mode_three': decode_input(3, [0], FRAME),
        'mode_negative': decode_input(-1, [0], FRAME),
        'descending': decode_input(0, [0, 9, 4], FRAME),
        'position_past_total': decode_input(1, [0, 20], FRAME),
        'total_past_bytes': decode_input(0, [0, 8], FRAME, total=40),
        'index_past_count': decode_input(0, [0, 8], FRAME, index=2),
        'empty_packet': decode_input(0, [0, 0], FRAME),
        'thirteen_enciphered': decode_input(0, [0], FRAME[:13], encrypted=True),
        'eight_at_64': decode_input(0, list(range(0, 130, 2)), bytes(128) + FRAME[:8], encrypted=True, index=64),
        'no_packet_bytes': decode_input(2, [0], b'', total=0),
        'ultra_wide': decode_input(2, [0, 16], FRAME * 2),
    }

def main():
    os.makedirs(os.path.join(HERE, 'voice_decode'), exist_ok=True)
    for name, data in files().items():
        with open(os.path.join(HERE, 'voice_decode', name), 'wb') as out:
            out.write(data)

if __name__ == '__main__':
    main()
