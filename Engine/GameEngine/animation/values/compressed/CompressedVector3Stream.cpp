/*
 * Evaluates a packed Vector3 track at a given time by decoding its delta keys in order and fitting
 * a curve through four neighbouring ones. Attaching a record unpacks the stream header and resets
 * the decoder. Evaluate then finds the interval, moves the decoder forward until the key after the
 * interval is in the four-entry ring, and blends. Keys are built up from the deltas before them,
 * so there is no jump into the middle: a time further back restarts from the first key.
 */
#include "GameEngine/animation/values/compressed/CompressedVector3Stream.h"

#include "GameEngine/animation/values/compressed/KeyQuantization.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t kKeyCountBits = 14;
constexpr uint32_t kFirstKeyBit = 37;
constexpr uint32_t kRawVectorRange = 15;
constexpr float kVectorRanges[] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f,
                                   2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};

// Tangent codes hold the tangent mode minus one.
constexpr uint32_t kCodeStepped = 0;
constexpr uint32_t kCodeKnot = 1;
constexpr uint32_t kCodeSmooth = 2;
constexpr uint32_t kCodeFlat = 3;

constexpr uint8_t kLengthEscape = 255;

// One stored stream length: a byte, or the escape byte and 16 bits.
bool ReadStreamLength(const uint8_t* record, uint32_t size, uint32_t& at, uint32_t& length) {
    if (at >= size)
        return false;
    length = record[at++];
    // A length of 255 or more takes the long form, low byte first: 255, 44, 1 reads as 44 + 256 =
    // 300.
    if (length == kLengthEscape) {
        if (size - at < 2)
            return false;
        length = uint32_t(record[at]) | uint32_t(record[at + 1]) << 8;
        at += 2;
    }
    return length <= size - at;
}

Vector3 CatmullRom(const Vector3& a, const Vector3& p1, const Vector3& p2, const Vector3& b, float u) {
    u = std::clamp(u, 0.0f, 1.0f);
    const Vector3 c3 = a * -0.5f + p1 * 1.5f - p2 * 1.5f + b * 0.5f;
    const Vector3 c2 = a - p1 * 2.5f + p2 * 2.0f - b * 0.5f;
    const Vector3 c1 = a * -0.5f + p2 * 0.5f;
    return ((c3 * u + c2) * u + c1) * u + p1;
}

} // namespace

void CompressedVector3Stream::Attach(const uint8_t* values, uint32_t valueBytes,
                                     const uint8_t* times, uint32_t timeBytes) {
    mValues.Attach(values, valueBytes);
    mTimes.Attach(times, timeBytes);

    const uint32_t low = mValues.PeekBits(0, 32);
    const uint32_t high = mValues.PeekBits(32, kFirstKeyBit - 32);
    mKeyCount = uint16_t(low & ((1u << kKeyCountBits) - 1u));
    for (uint32_t c = 0; c < kComponents; ++c)
        mHeader.mWidthBits[c] = uint8_t((low >> (14 + 3 * c)) & 7u);
    mHeader.mRangeBits = uint8_t((low >> 23) & 15u);
    mHeader.mRangeIndex = uint8_t((low >> 27) & 15u);
    // The three length bits straddle the two words, bit 31 of low being the lowest; the added 1
    // gives widths of 1 to 8, so a block length fits 8 bits.
    mHeader.mLengthBits = uint8_t(((low >> 31) | (high & 3u) << 1) + 1u);
    mHeader.mDefaultTangent = uint8_t((high >> 2) & 3u);
    mHeader.mbTangentPerBlock = ((high >> 4) & 1u) != 0;
    ResetDecoder();
}

bool CompressedVector3Stream::AttachRecord(const uint8_t* record, uint32_t size, uint32_t& used) {
    uint32_t at = 0, valueLength = 0, timeLength = 0;
    if (!ReadStreamLength(record, size, at, valueLength))
        return false;
    const uint8_t* const values = record + at;
    at += valueLength;
    if (!ReadStreamLength(record, size, at, timeLength))
        return false;
    Attach(values, valueLength, record + at, timeLength);
    used = at + timeLength;
    return true;
}

void CompressedVector3Stream::ResetDecoder() {
    mTangentCode = mHeader.mDefaultTangent;
    mLastDecoded = -1;
    mValues.SetPosition(kFirstKeyBit);
    std::fill(std::begin(mRing), std::end(mRing), Vector3::Zero);
    mTangentHistory = mTangentCode * 0x55u;
    mAccumulator = Vector3::Zero;
    // A length of 1 makes the first DecodeNextKey read a block header before key 0.
    mBlockLength = 1;
    mKeysReadInBlock = 0;
    mRingPosition = 0;
}

void CompressedVector3Stream::ReadBlockHeader() {
    mbAccumulate = mValues.ReadBits(1) != 0;
    bool anyWidth = false;
    for (uint32_t c = 0; c < kComponents; ++c) {
        mWidths[c] = uint8_t(mValues.ReadBits(mHeader.mWidthBits[c]));
        anyWidth = anyWidth || mWidths[c] != 0;
    }
    // A length of 0 acts as 1: a header before every key.
    mBlockLength = uint8_t(std::max(mValues.ReadBits(mHeader.mLengthBits), 1u));
    mBlockRange = 0.0f;
    // A block whose widths are all 0 stores no range, and reading one would shift the fields after
    // it.
    if (anyWidth) {
        mBlockRange = mHeader.mRangeIndex == kRawVectorRange
            ? mValues.ReadFloat()
            : DequantizeUnit(mValues.ReadBits(mHeader.mRangeBits), mHeader.mRangeBits,
                             kVectorRanges[mHeader.mRangeIndex]);
    }
    if (mHeader.mbTangentPerBlock)
        mTangentCode = uint8_t(mValues.ReadBits(2));
    mKeysReadInBlock = 0;
}

void CompressedVector3Stream::DecodeNextKey() {
    const Vector3 previous = mRing[mRingPosition];
    mRingPosition = uint8_t((mRingPosition + 1) % 4);
    Vector3& slot = mRing[mRingPosition];
    slot = previous;
    ++mLastDecoded;
    ++mKeysReadInBlock;
    mTangentHistory <<= 2;
    // Past the last key nothing more is read; the last value and code repeat, which gives the
    // final interval its outer neighbours.
    if (mLastDecoded >= int32_t(mKeyCount)) {
        mTangentHistory |= mTangentCode;
        return;
    }
    if (mKeysReadInBlock >= mBlockLength)
        ReadBlockHeader();
    float d[kComponents];
    for (uint32_t c = 0; c < kComponents; ++c)
        d[c] = DequantizeSymmetric(mValues.ReadBits(mWidths[c]), mWidths[c], mBlockRange);
    const Vector3 delta{d[0], d[1], d[2]};
    // An accumulating block stores changes of the step: deltas 0.1 and 0.1 from a zero step move
    // the value by 0.1 and then by 0.2.
    mAccumulator = mbAccumulate ? mAccumulator + delta : delta;
    slot = slot + mAccumulator;
    mTangentHistory |= mTangentCode;
    // Key 0 fills the whole ring, so the first interval sees key 0 as its own left neighbour.
    if (mLastDecoded == 0) {
        std::fill(std::begin(mRing), std::end(mRing), slot);
        mTangentHistory = mTangentCode * 0x55555555u;
    }
}

Vector3 CompressedVector3Stream::Evaluate(float t) {
    if (mKeyCount == 0)
        return Vector3::Zero;
    const CompressedKeyTimes::Interval interval = mTimes.FindInterval(t, mKeyCount);
    const int32_t first = interval.mFirstKey;
    if (first + 2 < mLastDecoded)
        ResetDecoder();
    while (mLastDecoded < first + 2)
        DecodeNextKey();

    const Vector3& p0 = Slot(3);
    const Vector3& p1 = Slot(2);
    const Vector3& p2 = Slot(1);
    const Vector3& p3 = Slot(0);

    float u = std::max(t - interval.mStartTime, 0.0f);
    if (interval.mEndTime != interval.mStartTime)
        u /= interval.mEndTime - interval.mStartTime;
    else
        u = std::min(u, 1.0f);

    // The newest code sits in the low two bits, so with first + 2 decoded last, bits 4 and 5
    // belong to key first and bits 2 and 3 to first + 1.
    const uint32_t code1 = (mTangentHistory >> 4) & 3u;
    const uint32_t code2 = (mTangentHistory >> 2) & 3u;
    if (code1 == kCodeKnot && code2 == kCodeKnot)
        return p1 + (p2 - p1) * u;
    if (code1 == kCodeStepped)
        return p1;
    // The outer points are chosen for the slope they give, which is (p2 - a) / 2 at p1: flat gives
    // 0, and the mirrored point 2 * p1 - p2 gives p2 - p1, so p1 = 1 and p2 = 3 use a = -1 and
    // slope 2.
    const Vector3 a = code1 == kCodeFlat ? p2 : code1 == kCodeSmooth ? p0 : p1 * 2.0f - p2;
    const Vector3 b = code2 == kCodeFlat ? p1 : code2 == kCodeSmooth ? p3 : p2 * 2.0f - p1;
    return CatmullRom(a, p1, p2, b, u);
}
