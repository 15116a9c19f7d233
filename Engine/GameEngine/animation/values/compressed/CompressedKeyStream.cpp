/*
 * Decodes compressed animation curves of vectors, rotations and transforms, and samples them at a
 * given time. Attach reads the stream header and resets the decoder; Evaluate then asks the time
 * stream for the interval and decodes forward until the ring holds the four keys around it. Keys
 * are stored as quantized differences in blocks, each with its own widths and range, so a key can
 * be reached only through the ones before it. The decoder state lives in the stream object, which
 * makes Evaluate cheap for advancing times and costly for steps back.
 */
#include "GameEngine/animation/values/compressed/CompressedKeyStream.h"

#include "GameEngine/animation/values/compressed/KeyQuantization.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t kKeyCountBits = 14;
// The index just past the 15 entries of a range table; it marks a block range stored as a plain
// float.
constexpr uint32_t kRawRange = 15;

// Tangent codes hold the tangent mode minus one.
constexpr uint32_t kCodeStepped = 0;
constexpr uint32_t kCodeKnot = 1;
constexpr uint32_t kCodeSmooth = 2;
constexpr uint32_t kCodeFlat = 3;

// One stored stream length: a byte, or the escape byte and 16 bits.
bool ReadStreamLength(const uint8_t* record, uint32_t size, uint32_t& at, uint32_t& length) {
    // The offset never passes the size, so the subtractions below cannot wrap.
    if (at >= size)
        return false;
    length = record[at++];
    if (length == kStreamLengthEscape) {
        if (size - at < 2)
            return false;
        // Low byte first: 0x2C followed by 0x01 gives 300.
        length = uint32_t(record[at]) | uint32_t(record[at + 1]) << 8;
        at += 2;
    }
    // The length is accepted only if that many bytes are left in the record.
    return length <= size - at;
}

// The four-point curves. A knot pair interpolates linearly, a stepped first
// key holds; otherwise a flat end takes the other key as its neighbour, a
// smooth end its real neighbour and any other end the key reflected.
struct Curve {
    uint32_t mCode1;   // tangent code of the interval's first key
    uint32_t mCode2;   // and of its second
    // Position within the interval. It can exceed 1, and the linear cases use it unclamped.
    float mU;

    bool IsLinear() const { return mCode1 == kCodeKnot && mCode2 == kCodeKnot; }
    bool IsStepped() const { return mCode1 == kCodeStepped; }

    Vector3 Vector(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) const {
        if (IsLinear())
            return p1 + (p2 - p1) * mU;
        if (IsStepped())
            return p1;
        // The neighbours set the end slopes, the first being (p2 - a) / 2. For keys 2 and 6, a
        // flat end takes a = 6 and gets slope 0, while a reflected one takes a = 2 * 2 - 6 = -2
        // and gets slope 4, the same as a straight line.
        const Vector3 a = mCode1 == kCodeFlat ? p2 : mCode1 == kCodeSmooth ? p0 : p1 * 2.0f - p2;
        const Vector3 b = mCode2 == kCodeFlat ? p1 : mCode2 == kCodeSmooth ? p3 : p2 * 2.0f - p1;
        const float u = std::clamp(mU, 0.0f, 1.0f);
        const Vector3 c3 = a * -0.5f + p1 * 1.5f - p2 * 1.5f + b * 0.5f;
        const Vector3 c2 = a - p1 * 2.5f + p2 * 2.0f - b * 0.5f;
        const Vector3 c1 = a * -0.5f + p2 * 0.5f;
        // At u = 0 this gives p1, and at u = 1 the coefficients add up to p2, so the curve passes
        // through both keys.
        return ((c3 * u + c2) * u + c1) * u + p1;
    }

    Quaternion Rotation(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2,
                        const Quaternion& p3) const {
        Quaternion out;
        if (IsLinear()) {
            p1.SlerpTo(p2, mU, out);
            return out;
        }
        if (IsStepped())
            return p1;
        // A rotation reflected through its neighbour: the slerp on past it.
        Quaternion points[4] = {p0, p1, p2, p3};
        // Same choice of neighbours as for vectors. Slerping from p2 to p1 with a parameter of 2
        // goes equally far beyond p1, which mirrors p2 through it.
        if (mCode1 == kCodeFlat)
            points[0] = p2;
        else if (mCode1 != kCodeSmooth)
            Quaternion::Slerp(points[0], p2, p1, 2.0f);
        if (mCode2 == kCodeFlat)
            points[3] = p1;
        else if (mCode2 != kCodeSmooth)
            Quaternion::Slerp(points[3], p1, p2, 2.0f);
        // The spline is called on the first element of the array, so the four points have to stay
        // together and in order.
        points[0].SplineInterpolate(mU, out);
        return out.Normalize();
    }
};

// What the decoder needs to know per value type: the block range table, how codes are scaled, the
// value before the first key, the value of a stream without keys, and how to add a difference and
// interpolate.
template <class T>
struct Track;

template <>
struct Track<Vector3> {
    static constexpr float kRanges[] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f,
                                        2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
    static constexpr bool kScaledCodes = false;
    static Vector3 Rest() { return Vector3::Zero; }
    static Vector3 Empty() { return Vector3::Zero; }
    static void Add(Vector3& key, const float* d) { key = {key.x + d[0], key.y + d[1], key.z + d[2]}; }
    static Vector3 Interpolate(const Curve& curve, const Vector3& p0, const Vector3& p1, const Vector3& p2,
                               const Vector3& p3) {
        return curve.Vector(p0, p1, p2, p3);
    }
};

template <>
struct Track<Quaternion> {
    static constexpr float kRanges[] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                        2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
    static constexpr bool kScaledCodes = false;
    static Quaternion Rest() { return Quaternion::Identity; }
    static Quaternion Empty() { return Quaternion::Identity; }
    static void Add(Quaternion& key, const float* d) {
        // The differences are added per component rather than composed as rotations, so the sum
        // has to be brought back to unit length after each key.
        key = Quaternion(key.x + d[0], key.y + d[1], key.z + d[2], key.w + d[3]).Normalize();
    }
    static Quaternion Interpolate(const Curve& curve, const Quaternion& p0, const Quaternion& p1,
                                  const Quaternion& p2, const Quaternion& p3) {
        return curve.Rotation(p0, p1, p2, p3);
    }
};

template <>
struct Track<Transform> {
    static constexpr float kRanges[] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                        2.0f, 3.0f, 4.0f, 5.5f, 7.0f, 8.5f, 10.0f};
    // Codes of width w > 0 decode as q·2r·scale − r with the block's scale
    // 1/(2^w − 1); width 0 decodes to 0 as in the other streams (a constant
    // translation beside a turning rotation stays put).
    static constexpr bool kScaledCodes = true;
    static Transform Rest() { return Transform(); }
    // Not the same as Rest: a stream without keys answers a rotation of four zeros, whereas
    // decoding starts from a default Transform.
    static Transform Empty() { return Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3::Zero); }
    static void Add(Transform& key, const float* d) {
        // Components 0 to 3 belong to the rotation and 4 to 6 to the translation.
        Track<Quaternion>::Add(key.mRot, d);
        Track<Vector3>::Add(key.mTrans, d + 4);
    }
    static Transform Interpolate(const Curve& curve, const Transform& p0, const Transform& p1, const Transform& p2,
                                 const Transform& p3) {
        return Transform(curve.Rotation(p0.mRot, p1.mRot, p2.mRot, p3.mRot),
                         curve.Vector(p0.mTrans, p1.mTrans, p2.mTrans, p3.mTrans));
    }
};

} // namespace

template <class T>
void CompressedKeyStream<T>::Attach(const uint8_t* values, uint32_t valueBytes, const uint8_t* times,
                                    uint32_t timeBytes) {
    mValues.Attach(values, valueBytes);
    mTimes.Attach(times, timeBytes);

    // The header is read with PeekBits and a local offset, so the stream position is left for
    // ResetDecoder to set. The fields follow each other without padding, which makes the order of
    // these reads part of the format.
    mKeyCount = uint16_t(mValues.PeekBits(0, kKeyCountBits));
    uint32_t at = kKeyCountBits;
    const auto field = [&](uint32_t bits) {
        const uint32_t value = mValues.PeekBits(at, bits);
        at += bits;
        return uint8_t(value);
    };
    for (uint8_t& bits : mHeader.mWidthBits)
        bits = field(3);
    mHeader.mRangeBits = field(4);
    mHeader.mRangeIndex = field(4);
    // Stored minus one, so lengths take 1 to 8 bits and a block length still fits in a byte.
    mHeader.mLengthBits = uint8_t(field(3) + 1u);
    mHeader.mDefaultTangent = field(2);
    mHeader.mbTangentPerBlock = field(1) != 0;
    ResetDecoder();
}

template <class T>
bool CompressedKeyStream<T>::AttachRecord(const uint8_t* record, uint32_t size, uint32_t& used) {
    // A record is the value length, the value bytes, the time length and the time bytes. Both
    // lengths are checked before anything is attached, so a false answer leaves the stream and the
    // used count unchanged. On success the count tells the caller where the next record starts.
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

template <class T>
void CompressedKeyStream<T>::ResetDecoder() {
    mTangentCode = mHeader.mDefaultTangent;
    mLastDecoded = -1;
    mValues.SetPosition(kFirstKeyBit);
    std::fill(std::begin(mRing), std::end(mRing), Track<T>::Rest());
    // Multiplying by 0x55 repeats the two-bit code in four places: code 2 becomes 0xAA.
    mTangentHistory = mTangentCode * 0x55u;
    std::fill(std::begin(mAccumulator), std::end(mAccumulator), 0.0f);
    // A length of 1 with no keys read makes the very first key load a block header, which sets the
    // widths, range and accumulate flag that are not reset here.
    mBlockLength = 1;
    mKeysReadInBlock = 0;
    mRingPosition = 0;
}

template <class T>
void CompressedKeyStream<T>::ReadBlockHeader() {
    // Fields are consumed in stored order: accumulate flag, component widths, block length, range,
    // tangent. The range and the tangent are conditional, so a wrong condition would shift
    // everything that follows.
    mbAccumulate = mValues.ReadBits(1) != 0;
    bool anyWidth = false;
    for (uint32_t c = 0; c < kComponents; ++c) {
        // Fields are at most 32 bits wide: a wider code reads as 32 bits.
        mWidths[c] = uint8_t(std::min(mValues.ReadBits(mHeader.mWidthBits[c]), BitBuffer::kMaxFieldBits));
        anyWidth = anyWidth || mWidths[c] != 0;
    }
    // A length of 0 acts as 1: a header before every key.
    mBlockLength = uint8_t(std::max(mValues.ReadBits(mHeader.mLengthBits), 1u));
    mBlockRange = 0.0f;
    // A block whose widths are all 0 has no codes to scale and stores no range.
    if (anyWidth) {
        mBlockRange = mHeader.mRangeIndex == kRawRange
            ? mValues.ReadFloat()
            : DequantizeUnit(mValues.ReadBits(mHeader.mRangeBits), mHeader.mRangeBits,
                             Track<T>::kRanges[mHeader.mRangeIndex]);
    }
    if (mHeader.mbTangentPerBlock)
        mTangentCode = uint8_t(mValues.ReadBits(2));
    if constexpr (Track<T>::kScaledCodes) {
        // Width 8 gives 1/255. The 64-bit shift is needed for width 32, and width 0 is kept apart
        // because it would divide by zero.
        for (uint32_t c = 0; c < kComponents; ++c)
            mScale[c] = mWidths[c] == 0 ? 0.0f : 1.0f / float((uint64_t(1) << mWidths[c]) - 1u);
    }
    // The key that triggered this header counts as number 0. With a length of 3, two more keys
    // follow before the next header.
    mKeysReadInBlock = 0;
}

template <class T>
void CompressedKeyStream<T>::DecodeNextKey() {
    // A key is its predecessor plus a difference, so the new slot starts as a copy. Moving on by
    // one overwrites the oldest of the four keys.
    const T previous = mRing[mRingPosition];
    mRingPosition = uint8_t((mRingPosition + 1) % 4);
    T& slot = mRing[mRingPosition];
    slot = previous;
    ++mLastDecoded;
    ++mKeysReadInBlock;
    mTangentHistory <<= 2;
    // Past the last key the copy stands as it is and no bits are read, so the final key serves as
    // its own following neighbour.
    if (mLastDecoded >= int32_t(mKeyCount)) {
        mTangentHistory |= mTangentCode;
        return;
    }
    if (mKeysReadInBlock >= mBlockLength)
        ReadBlockHeader();
    // The key's codes come from a local window refilled 32 bits at a time.
    const uint32_t start = mValues.GetPosition();
    uint64_t window = 0;
    uint32_t held = 0;
    uint32_t used = 0;
    for (uint32_t c = 0; c < kComponents; ++c) {
        const uint32_t width = mWidths[c];
        // Fewer than 32 bits are held at a refill, so the window never needs more than 63. With
        // widths 20 and 20, the first leaves 12 bits, and the second fetches from offset 20 + 12 =
        // 32 and places those bits above the 12.
        if (held < width) {
            window |= uint64_t(mValues.PeekBits(start + used + held, 32)) << held;
            held += 32;
        }
        // A width of 0 masks everything away and consumes nothing.
        const uint32_t q = uint32_t(window & ((uint64_t(1) << width) - 1u));
        window >>= width;
        held -= width;
        used += width;
        float d;
        // Maps the codes evenly onto -r to r: for width 8 and range 2, code 0 gives -2 and code
        // 255 gives 255 * 4 / 255 - 2 = 2.
        if constexpr (Track<T>::kScaledCodes)
            d = mWidths[c] == 0 ? 0.0f : float(q) * (2.0f * mBlockRange) * mScale[c] - mBlockRange;
        else
            d = DequantizeSymmetric(q, mWidths[c], mBlockRange);
        // In an accumulating block the codes change the step rather than the key: starting from
        // zero, codes of 1, 1, 1 make steps of 1, 2, 3 and keys of 1, 3, 6. The accumulator
        // carries over from block to block.
        mAccumulator[c] = mbAccumulate ? mAccumulator[c] + d : d;
    }
    mValues.SetPosition(start + used);
    Track<T>::Add(slot, mAccumulator);
    mTangentHistory |= mTangentCode;
    // The first key fills the whole ring, so it also stands in for the key before it when the
    // first interval is evaluated. Its tangent code is spread over the history in the same way.
    if (mLastDecoded == 0) {
        std::fill(std::begin(mRing), std::end(mRing), slot);
        mTangentHistory = mTangentCode * 0x55555555u;
    }
}

template <class T>
T CompressedKeyStream<T>::Evaluate(float t) {
    if (mKeyCount == 0)
        return Track<T>::Empty();
    const CompressedKeyTimes::Interval interval = mTimes.FindInterval(t, mKeyCount);
    const int32_t first = interval.mFirstKey;
    // The ring cannot go back, so an earlier interval means decoding again from key 0: after key
    // 7, an interval starting at key 4 needs keys up to 6 and restarts. Staying in the same
    // interval decodes nothing.
    if (first + 2 < mLastDecoded)
        ResetDecoder();
    while (mLastDecoded < first + 2)
        DecodeNextKey();

    // Times before the interval are held at its start. Keys sharing one time would divide by zero,
    // so there the plain distance is used, limited to 1.
    float u = std::max(t - interval.mStartTime, 0.0f);
    if (interval.mEndTime != interval.mStartTime)
        u /= interval.mEndTime - interval.mStartTime;
    else
        u = std::min(u, 1.0f);

    // The ring holds keys first − 1 to first + 2, the newest last decoded.
    const Curve curve{(mTangentHistory >> 4) & 3u, (mTangentHistory >> 2) & 3u, u};
    return Track<T>::Interpolate(curve, Slot(3), Slot(2), Slot(1), Slot(0));
}

// The member templates are defined in this source, so another value type needs both a Track
// specialization and a line here.
template class CompressedKeyStream<Vector3>;
template class CompressedKeyStream<Quaternion>;
template class CompressedKeyStream<Transform>;
