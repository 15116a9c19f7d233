#pragma once

// Decoder of a compressed Vector3 key stream: a value stream of blocks of
// quantised key differences and its key-time stream, both read in place from
// storage owned elsewhere (an animation's key data block). Keys decode once,
// forward, into a ring of the four newest; a time behind that window
// restarts from the first key and gives what a fresh decoder gives.
//
// The animated value that plays the stream wraps this decoder; one decoder is
// evaluated by one thread at a time.

#include "GameEngine/animation/values/compressed/BitBuffer.h"
#include "GameEngine/animation/values/compressed/CompressedKeyTimes.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

class CompressedVector3Stream {
public:
    static constexpr uint32_t kComponents = 3;

    // Binds the two streams and decodes the first key time.
    void Attach(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes);
    // Binds a stored record: the value stream's length (one byte, or 255 and
    // a 16-bit length), its bytes, then the time stream the same way. False,
    // binding nothing, when a length passes the record; `used` is the record's size.
    bool AttachRecord(const uint8_t* record, uint32_t size, uint32_t& used);

    uint32_t GetKeyCount() const { return mKeyCount; }
    // The value at `t`; a stream without keys gives the zero vector.
    Vector3 Evaluate(float t);

private:
    struct Header {
        uint8_t mWidthBits[kComponents] = {};
        uint8_t mRangeBits = 0;
        uint8_t mRangeIndex = 0;
        uint8_t mLengthBits = 1;
        uint8_t mDefaultTangent = 0;
        bool mbTangentPerBlock = false;
    };

    void ResetDecoder();
    void ReadBlockHeader();
    void DecodeNextKey();
    const Vector3& Slot(int32_t back) const { return mRing[(mRingPosition + 4 - back) % 4]; }

    CompressedKeyTimes mTimes;
    BitBuffer mValues;
    Header mHeader;
    uint16_t mKeyCount = 0;
    Vector3 mRing[4] = {};
    Vector3 mAccumulator;
    uint32_t mTangentHistory = 0;   // 2 bits per decoded key, newest lowest
    float mBlockRange = 0.0f;
    int16_t mLastDecoded = -1;
    bool mbAccumulate = false;
    uint8_t mWidths[kComponents] = {};
    uint8_t mBlockLength = 1;
    uint8_t mTangentCode = 0;
    uint8_t mKeysReadInBlock = 0;
    uint8_t mRingPosition = 0;
};
