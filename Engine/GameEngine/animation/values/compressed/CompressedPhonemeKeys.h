#pragma once

// A compressed lip-sync track: keys of type PhonemeKey that step from one to
// the next without interpolation, held until the next key's time. The value
// stream starts with a 32-bit header (key count, the bit counts of the four
// width fields and of the block length, the phoneme index bits); keys come
// in blocks, each led by its four field widths, its length and its time
// range as a raw float. A key is a phoneme index and four codes (fade-in,
// hold, fade-out, contribution).
//
// Its record in an "anm" file: the value stream's length (one byte, 255 and
// then 16 bits), its bytes, then the time stream the same way. Both streams
// live in the animation's key data block. Decoding moves forward one key at
// a time and restarts when time goes back before the current key. Main
// thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/compressed/BitBuffer.h"
#include "GameEngine/animation/values/compressed/CompressedKeyTimes.h"
#include "GameEngine/meta/PhonemeKey.h"

#include <cstdint>

// The phoneme of an index of the table ("AA" to "Default", 12 "Neutral");
// an index past the table is "Neutral".
Symbol GetPhonemeSymbol(uint32_t index);

// An additive result stores the key into the additive part with
// contribution 0, any other into the value with the contribution.
void StorePhonemeKeyResult(ComputedValue<PhonemeKey>& result, bool bAdditive, const PhonemeKey& key,
                           float contribution);

class CompressedPhonemeKeys final : public AnimationValueInterfaceBase {
public:
    static constexpr uint32_t kPhonemeCount = 13;
    static constexpr int32_t kTangentFlat = 4;

    CompressedPhonemeKeys() = default;
    // The copy reads the same stream bytes.
    CompressedPhonemeKeys(const CompressedPhonemeKeys&) = default;
    CompressedPhonemeKeys& operator=(const CompressedPhonemeKeys&) = delete;

    MetaClassDescription* GetValueType() const override;
    int32_t SerializeIn(AnimationScratchBuffer& context, int32_t typeData) override;
    // The key that starts the interval holding the time; without keys the
    // default key with contribution 0.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    // Each given array receives one entry per key: its time plus 0.000001,
    // mode 4 (flat), the key. Answers the key count.
    int32_t GetSampleValues(float* times, int32_t* tangentModes, void* keys) override;
    MetaClassDescription* GetMetaClassDescription() const override;

    uint32_t GetKeyCount() const;

private:
    void ResetDecoder();
    void ReadBlockHeader();
    void DecodeKey();
    // Decodes forward to key `index` (restarting first when it lies behind).
    void DecodeTo(int32_t index);

    CompressedKeyTimes mTimes;
    BitBuffer mValues;
    int32_t mLastDecoded = -1;
    int32_t mKeysReadInBlock = 0;
    PhonemeKey mKey;
    float mBlockRange = 0.0f;
    uint8_t mWidths[4] = {};   // fade-in, hold, fade-out, contribution
    uint8_t mBlockLength = 1;
};

ENGINE_CLASS_TYPE_NAME(CompressedPhonemeKeys);

// One member, "Baseclass_AnimationValueInterfaceBase".
template <>
struct MetaClassBuilder<CompressedPhonemeKeys> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
