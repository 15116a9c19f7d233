# What the fixture scripts share about stored symbols: a Symbol is the
# CRC-64 (ECMA-182, most significant bit first, from 0, no final inversion)
# of its lower-case text.
#   sys.path.insert(0, <this folder>); from stored_symbols import crc64


def crc64(data, crc=0):
    for byte in data:
        crc ^= byte << 56
        for _ in range(8):
            crc = ((crc << 1) ^ 0x42F0E1EBA9EA3693) if crc & (1 << 63) else crc << 1
            crc &= (1 << 64) - 1
    return crc


assert crc64(b'123456789') == 0x6C40DF5F0B497347
