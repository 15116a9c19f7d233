# Writes the saved inputs of the phoneme-key text fuzzer: key texts as a
# lip-sync tool writes them ("name fadeIn hold fadeOut contribution"), and
# texts that stretch the parser: no name, a name past 255 characters,
# numbers it cannot read, a zero byte inside.
#   python3 make_phoneme_key_text.py   (writes into phoneme_key_text/)
import os

HERE = os.path.dirname(os.path.abspath(__file__))

FILES = {
    'name_and_fade_in.txt': b'AA 0.1',
    'all_fields.txt': b'EE 0.25 0.5 0.125 0.75',
    'blanks_only.txt': b' \t\r\n\v\f',
    'empty.txt': b'',
    'long_name.txt': b'n' * 300 + b' 0.5 1',
    'unreadable_numbers.txt': b'OO x 3 4',
    'zero_inside.txt': b'MBP 1\x00 2 3',
    'high_bytes.txt': b'\xff\xfe 0.5',
    'huge_numbers.txt': b'FV 1e999 -1e999 0x1p3 nan',
}

if __name__ == '__main__':
    folder = os.path.join(HERE, 'phoneme_key_text')
    os.makedirs(folder, exist_ok=True)
    for name, data in FILES.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)
