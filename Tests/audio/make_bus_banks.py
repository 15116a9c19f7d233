# Writes the Studio banks of the audio-thread bus tests with the stand-in's
# bank writer (Tests/platform/audio/make_banks.py, written from the bank
# layout alone): a master bank whose buses lack "/SFX" and hold one bus
# below "/Music", and its strings bank.
#   python3 make_bus_banks.py   (writes banks/ next to itself)
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'platform', 'audio'))
import make_banks as mb  # noqa: E402

# Ids 40 and up, apart from the stand-in's own fixtures.
MASTER, MUSIC = mb.guid(40), mb.guid(41)
BUSES = [(40, 'bus:/', mb.ZERO), (41, 'bus:/Music', MASTER), (42, 'bus:/Voice', MASTER),
         (43, 'bus:/Ambience', MASTER), (44, 'bus:/Music/Score', MUSIC)]


def main():
    mb.write(os.path.join(HERE, 'banks'), {
        'NoSfx.bank': mb.bank(buses=[mb.bus(*b) for b in BUSES]),
        'NoSfx.strings.bank': mb.bank(paths=[mb.path_entry(n, p) for n, p, _ in BUSES], strings=True),
    })


if __name__ == '__main__':
    main()
