#pragma once

// Key-time decoder of the compressed key streams. The time stream starts with
// a 13-bit header (block width-field bits, block length bits, range bits and
// range table index), then blocks of step codes; it holds no key count, so it
// is decoded for the key count of its value stream. Decoding runs forward; a
// time before the cached interval restarts from the first key.
//
// Key times never decrease: a step below zero (only a corrupt stream has one)
// leaves the time where it was. Reads only its attached bytes, which it does
// not own; one decoder is used by one thread at a time.

#include "GameEngine/animation/values/compressed/BitBuffer.h"

#include <cstdint>

class CompressedKeyTimes {
public:
    struct Interval {
        int32_t mFirstKey = 0;
        float mStartTime = 0.0f;
        float mEndTime = 0.0f;
    };

    // Reads `bytes` bytes of time stream, then decodes key 0.
    void Attach(const uint8_t* storage, uint32_t bytes);
    void Reset();
    void DecodeNext(uint32_t keyCount);
    // The key interval holding `t`: before the first key (0, t0, t0'), after
    // the last (K - 1, T, T).
    Interval FindInterval(float t, uint32_t keyCount);
    // Every key time plus 0.000001; afterwards the decoder stands at key 0.
    void DecodeAll(float* out, uint32_t keyCount);

    float GetCurrentTime() const { return mCurrentTime; }
    int32_t GetKeyIndex() const { return mKeyIndex; }

private:
    void ReadBlockHeader();
    void RewindToFirstKey(uint32_t keyCount);

    BitBuffer mTimeBuffer;
    float mPreviousTime = 0.0f;
    float mCurrentTime = 0.0f;
    float mStep = 0.0f;
    int32_t mKeyIndex = -1;
    float mBlockRange = 0.0f;
    uint8_t mBlockWidth = 0;
    uint8_t mKeysLeftInBlock = 0;
    bool mbSignedStep = false;
};
