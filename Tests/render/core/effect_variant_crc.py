#!/usr/bin/env python3
"""CRC-64 of effect variant names, computed bit by bit, for the expected
values of EffectFeaturesTest.cpp (VariantHash table).

The CRC is ECMA-182 (polynomial 0x42F0E1EBA9EA3693), most significant bit
first, started from 0, no final inversion. Run it and paste the rows.
"""

POLY = 0x42F0E1EBA9EA3693
MASK = (1 << 64) - 1


def crc64(data: bytes, crc: int = 0) -> int:
    for byte in data:
        crc ^= byte << 56
        for _ in range(8):
            if crc & (1 << 63):
                crc = ((crc << 1) ^ POLY) & MASK
            else:
                crc = (crc << 1) & MASK
    return crc


NAMES = [
    "Mesh_SKN_QLO",
    "Particle_FACE_VTEX_QHI",
    "Mesh_M1234_QHI",
    "FX_PostColor_TONE_DOF1_Mabcdef0100000002_QLO",
    "FX_DepthOfFieldBlurV2x4_QHI",
    "SceneShadowMap_SKN_1SKN_QLO",
]

if __name__ == "__main__":
    # Check value of the parameters: CRC-64/ECMA-182 of "123456789".
    assert crc64(b"123456789") == 0x6C40DF5F0B497347
    for name in NAMES:
        print(f'    {{"{name}", 0x{crc64(name.encode()):016X}ull}},')
