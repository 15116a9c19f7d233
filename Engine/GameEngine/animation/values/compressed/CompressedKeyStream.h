#pragma once

// Decoder of a compressed key stream of Vector3, Quaternion or Transform
// keys: a value stream of blocks of quantised key differences and its
// key-time stream, both read in place from storage owned elsewhere (an
// animation's key data block). Keys decode once, forward, into a ring of the
// four newest; a time behind that window restarts from the first key and
// gives what a fresh decoder gives. Bits past a stream's end read as 0.
//
// The animated values that play the streams wrap this decoder; one decoder
// is evaluated by one thread at a time. A copy reads the same bytes from
// where the original stood.

#include "GameEngine/animation/values/compressed/BitBuffer.h"
#include "GameEngine/animation/values/compressed/CompressedKeyTimes.h"
#include "GameEngine/core/Transform.h"

#include <cstdint>

// Components of a stream's keys, in stored order.
template <class T>
struct CompressedTrack;
template <>
struct CompressedTrack<Vector3> {
    static constexpr uint32_t kComponents = 3;   // x, y, z
};
template <>
struct CompressedTrack<Quaternion> {
    static constexpr uint32_t kComponents = 4;   // x, y, z, w
};
template <>
struct CompressedTrack<Transform> {
    static constexpr uint32_t kComponents = 7;   // rotation x, y, z, w; translation x, y, z
};

// A stored record gives each stream's byte length in one byte, or as this
// byte followed by a 16-bit length.
inline constexpr uint8_t kStreamLengthEscape = 255;

template <class T>
class CompressedKeyStream {
public:
    static constexpr uint32_t kComponents = CompressedTrack<T>::kComponents;
    // The value header: the key count, a width-field bit count per component,
    // range bits, range table index, block-length bits, default tangent code
    // and the tangent-per-block flag.
    static constexpr uint32_t kFirstKeyBit = 14 + 3 * kComponents + 4 + 4 + 3 + 2 + 1;

    // Binds the two streams and decodes the first key time.
    void Attach(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes);
    // Binds a stored record: the value stream's length (one byte, or 255 and
    // a 16-bit length), its bytes, then the time stream the same way. False,
    // binding nothing, when a length passes the record; `used` is the record's size.
    bool AttachRecord(const uint8_t* record, uint32_t size, uint32_t& used);

    uint32_t GetKeyCount() const { return mKeyCount; }
    // The value at `t`. A stream without keys gives the zero vector, the
    // identity rotation, or the all-zero transform (its rotation's w too).
    T Evaluate(float t);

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
    const T& Slot(int32_t back) const { return mRing[(mRingPosition + 4 - back) % 4]; }

    CompressedKeyTimes mTimes;
    BitBuffer mValues;
    Header mHeader;
    uint16_t mKeyCount = 0;
    T mRing[4] = {};
    float mAccumulator[kComponents] = {};
    float mScale[kComponents] = {};   // 1/(2^w - 1) per block width, 0 for width 0
    uint32_t mTangentHistory = 0;     // 2 bits per decoded key, newest lowest
    float mBlockRange = 0.0f;
    int16_t mLastDecoded = -1;
    bool mbAccumulate = false;
    uint8_t mWidths[kComponents] = {};
    uint8_t mBlockLength = 1;
    uint8_t mTangentCode = 0;
    uint8_t mKeysReadInBlock = 0;
    uint8_t mRingPosition = 0;
};

extern template class CompressedKeyStream<Vector3>;
extern template class CompressedKeyStream<Quaternion>;
extern template class CompressedKeyStream<Transform>;

using CompressedVector3Stream = CompressedKeyStream<Vector3>;
using CompressedQuaternionStream = CompressedKeyStream<Quaternion>;
using CompressedTransformStream = CompressedKeyStream<Transform>;
