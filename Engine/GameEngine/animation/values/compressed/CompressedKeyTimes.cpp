#include "GameEngine/animation/values/compressed/CompressedKeyTimes.h"

#include "GameEngine/animation/values/compressed/KeyQuantization.h"

#include <algorithm>

namespace {

constexpr uint32_t kTimeHeaderBits = 13;
constexpr uint32_t kRawTimeRange = 7;
constexpr float kTimeRanges[] = {0.1f, 0.16666667f, 0.33333334f, 0.5f, 0.6666667f, 1.0f, 2.0f};
constexpr float kDefaultStep = 0.033333335f;

} // namespace

void CompressedKeyTimes::Attach(const uint8_t* storage, uint32_t bytes) {
    mTimeBuffer.Attach(storage, bytes);
    RewindToFirstKey(1);
}

void CompressedKeyTimes::RewindToFirstKey(uint32_t keyCount) {
    Reset();
    DecodeNext(keyCount);
    mPreviousTime = mCurrentTime;
}

void CompressedKeyTimes::Reset() {
    mKeyIndex = -1;
    mStep = kDefaultStep;
    mTimeBuffer.SetPosition(kTimeHeaderBits);
    mKeysLeftInBlock = 1;
    mPreviousTime = -kDefaultStep;
    mCurrentTime = -kDefaultStep;
}

void CompressedKeyTimes::ReadBlockHeader() {
    const uint32_t header = mTimeBuffer.PeekBits(0, kTimeHeaderBits);
    const uint32_t widthBits = header & 7u;
    const uint32_t lengthBits = ((header >> 3) & 7u) + 1u;
    const uint32_t rangeBits = (header >> 6) & 15u;
    const uint32_t rangeIndex = (header >> 10) & 7u;

    mbSignedStep = mTimeBuffer.ReadBits(1) != 0;
    mBlockWidth = uint8_t(mTimeBuffer.ReadBits(widthBits));
    // A length of 0 stands for 256 keys, which the 8-bit counter holds as 0.
    mKeysLeftInBlock = uint8_t(mTimeBuffer.ReadBits(lengthBits));
    if (mBlockWidth > 0) {
        mBlockRange = rangeIndex == kRawTimeRange
            ? mTimeBuffer.ReadFloat()
            : DequantizeUnit(mTimeBuffer.ReadBits(rangeBits), rangeBits, kTimeRanges[rangeIndex]);
    }
}

void CompressedKeyTimes::DecodeNext(uint32_t keyCount) {
    ++mKeyIndex;
    if (mKeyIndex < 0 || uint32_t(mKeyIndex) >= keyCount) {
        mKeyIndex = int32_t(keyCount);
        return;
    }
    if (--mKeysLeftInBlock == 0)
        ReadBlockHeader();
    const uint32_t code = mTimeBuffer.ReadBits(mBlockWidth);
    const float step = DequantizeStep(code, mBlockWidth, mBlockRange, mbSignedStep);
    mStep = mbSignedStep ? mStep + step : step;
    // Times never run backwards (nor through a step that is not a number):
    // a corrupt stream then still finds the same interval from any history.
    if (mStep > 0.0f)
        mCurrentTime += mStep;
}

CompressedKeyTimes::Interval CompressedKeyTimes::FindInterval(float t, uint32_t keyCount) {
    // A time at the cached interval's start also restarts: keys sharing that
    // time would otherwise give a later interval than a fresh search does.
    if (t <= mPreviousTime) {
        if (mKeyIndex > 0)
            RewindToFirstKey(keyCount);
        if (t <= mPreviousTime)
            return {0, mPreviousTime, mCurrentTime};
    }
    while (mKeyIndex < int32_t(keyCount) && (mPreviousTime > t || t > mCurrentTime)) {
        mPreviousTime = mCurrentTime;
        DecodeNext(keyCount);
    }
    return {std::max(mKeyIndex - 1, 0), mPreviousTime, mCurrentTime};
}

void CompressedKeyTimes::DecodeAll(float* out, uint32_t keyCount) {
    Reset();
    for (uint32_t i = 0; i < keyCount; ++i) {
        DecodeNext(keyCount);
        out[i] = mCurrentTime + 0.000001f;
    }
    RewindToFirstKey(1);
}
