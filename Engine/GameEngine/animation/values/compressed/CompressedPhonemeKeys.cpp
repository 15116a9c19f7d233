/*
 * Loads and plays a compressed stream of phoneme keys, each a phoneme symbol with fade-in, hold
 * and fade-out times and a target contribution. SerializeIn binds a value stream and a time
 * stream; ComputeValue finds the key interval in the time stream, and DecodeTo runs the value
 * stream forward to that key. The last decoded key, its index and the block state are kept between
 * calls, so playing forward decodes just the new keys while going back starts again from the
 * first. Keys are held, not interpolated.
 */
#include "GameEngine/animation/values/compressed/CompressedPhonemeKeys.h"

#include "GameEngine/animation/values/compressed/StoredKeyStream.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

namespace {

constexpr uint32_t kHeaderBits = 32;
constexpr uint32_t kKeyCountMask = 0x3FFF;
// Position of "Neutral" in the symbol table, used for an index the table does not cover.
constexpr uint32_t kNeutralIndex = 12;
constexpr const char* kPhonemeKeysName = "Compressed phoneme keys";

// The order is that of the stream: both the width fields in the header and the codes within a key
// follow it.
enum Field { eFadeIn, eHold, eFadeOut, eContribution, eFieldCount };

// Bit counts the stream header gives.
struct HeaderFields {
    uint32_t mWidthBits[eFieldCount];
    uint32_t mBlockLengthBits;
    uint32_t mPhonemeBits;
};

// From the lowest bit: 14 bits of key count, four 3-bit sizes of the width fields, 3 bits of
// block-length size less one, and 3 bits of phoneme index size. A stored length size of 7
// therefore means 8 bits.
HeaderFields SplitHeader(uint32_t header) {
    HeaderFields fields;
    for (uint32_t f = 0; f < eFieldCount; ++f)
        fields.mWidthBits[f] = (header >> (14 + 3 * f)) & 7u;
    fields.mBlockLengthBits = ((header >> 26) & 7u) + 1u;
    fields.mPhonemeBits = header >> 29;
    return fields;
}

// A width field can be 7 bits long and so state up to 127, while shifting a 32-bit one by 32 or
// more is undefined; the test keeps such widths away from the shift.
float LargestFieldCode(uint32_t width) {
    return width >= 32 ? 4294967295.0f : float((1u << width) - 1u);
}

// r·q/m, or `ifNoWidth` for width 0.
float Dequantize(uint32_t q, uint32_t width, float range, float ifNoWidth) {
    // With width 3, range 0.7 and code 5 this gives 0.7 * 5 / 7 = 0.5; the largest code, 7, gives
    // the full range. Width 0 must leave early, as its divisor would be 0.
    return width == 0 ? ifNoWidth : range * float(q) / LargestFieldCode(width);
}

} // namespace

Symbol GetPhonemeSymbol(uint32_t index) {
    static const Symbol table[CompressedPhonemeKeys::kPhonemeCount] = {
        Symbol("AA"), Symbol("EE"), Symbol("I"),  Symbol("O"),  Symbol("U"),       Symbol("MM"),     Symbol("FV"),
        Symbol("TH"), Symbol("LL"), Symbol("NN"), Symbol("SH"), Symbol("Default"), Symbol("Neutral"),
    };
    // A 7-bit index can reach 127 but the table has 13 entries, so the bound is checked on each
    // lookup.
    return table[index < CompressedPhonemeKeys::kPhonemeCount ? index : kNeutralIndex];
}

// Just one of the two value fields is written; the other keeps what the caller had there. An
// additive key reports contribution 0, and the weight passed in is dropped.
void StorePhonemeKeyResult(ComputedValue<PhonemeKey>& result, bool bAdditive, const PhonemeKey& key,
                           float contribution) {
    if (bAdditive) {
        result.mAdditiveValue = key;
        result.mContribution = 0.0f;
    } else {
        result.mValue = key;
        result.mContribution = contribution;
    }
}

MetaClassDescription* CompressedPhonemeKeys::GetValueType() const {
    return ::GetMetaClassDescription<PhonemeKey>();
}

MetaClassDescription* CompressedPhonemeKeys::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<CompressedPhonemeKeys>();
}

uint32_t CompressedPhonemeKeys::GetKeyCount() const {
    return mValues.PeekBits(0, kHeaderBits) & kKeyCountMask;
}

// Both streams are read before either is bound, so a failed load leaves the previous buffers and
// decoder state untouched. The final reset places the value buffer behind its header, ready for
// key 0.
int32_t CompressedPhonemeKeys::SerializeIn(AnimationScratchBuffer& context, int32_t) {
    MetaStream* const stream = context.mpStream;
    if (!stream)
        return eMetaOp_Fail;
    uint32_t valueBytes = 0;
    uint32_t timeBytes = 0;
    if (!ReadShortStreamLength(*stream, valueBytes))
        return eMetaOp_Fail;
    const uint8_t* const values = ReadStoredKeyStream(context, valueBytes, kPhonemeKeysName);
    if (!values || !ReadShortStreamLength(*stream, timeBytes))
        return eMetaOp_Fail;
    const uint8_t* const times = ReadStoredKeyStream(context, timeBytes, kPhonemeKeysName);
    if (!times)
        return eMetaOp_Fail;
    mValues.Attach(values, valueBytes);
    mTimes.Attach(times, timeBytes);
    ResetDecoder();
    return eMetaOp_Succeed;
}

void CompressedPhonemeKeys::ResetDecoder() {
    mLastDecoded = -1;
    mValues.SetPosition(kHeaderBits);
    mKeysReadInBlock = 0;
    // With a length of 1 and no keys read, the first step of DecodeTo counts to 1 and so reads the
    // first block header before any key.
    mBlockLength = 1;
}

void CompressedPhonemeKeys::ReadBlockHeader() {
    const HeaderFields fields = SplitHeader(mValues.PeekBits(0, kHeaderBits));
    for (uint32_t f = 0; f < eFieldCount; ++f)
        mWidths[f] = uint8_t(mValues.ReadBits(fields.mWidthBits[f]));
    mBlockLength = uint8_t(mValues.ReadBits(fields.mBlockLengthBits));
    mBlockRange = mValues.ReadFloat();
    // The key that triggered this read belongs to the new block and counts as 0. For a length of
    // 3, keys are decoded at counts 0, 1 and 2, and the next header is read at 3. A stored length
    // of 0 acts like 1.
    mKeysReadInBlock = 0;
}

void CompressedPhonemeKeys::DecodeKey() {
    const HeaderFields fields = SplitHeader(mValues.PeekBits(0, kHeaderBits));
    mKey.mPhoneme = GetPhonemeSymbol(mValues.ReadBits(fields.mPhonemeBits));
    uint32_t codes[eFieldCount];
    for (uint32_t f = 0; f < eFieldCount; ++f)
        codes[f] = mValues.ReadBits(mWidths[f]);
    // A width of 0 stores no bits and selects a fixed value: the whole block range for the fades,
    // 0 for the hold and 1 for the contribution. The contribution is scaled to 0..1, independent
    // of the block range.
    mKey.mFadeInTime = Dequantize(codes[eFadeIn], mWidths[eFadeIn], mBlockRange, mBlockRange);
    mKey.mHoldTime = Dequantize(codes[eHold], mWidths[eHold], mBlockRange, 0.0f);
    mKey.mFadeOutTime = Dequantize(codes[eFadeOut], mWidths[eFadeOut], mBlockRange, mBlockRange);
    mKey.mTargetContribution = Dequantize(codes[eContribution], mWidths[eContribution], 1.0f, 1.0f);
}

// Keys have no fixed size across blocks, so an earlier key is reached by decoding from the start:
// going from key 7 to key 3 decodes keys 0 to 3 again. Asking for the current index decodes
// nothing and leaves mKey as it is.
void CompressedPhonemeKeys::DecodeTo(int32_t index) {
    if (index < mLastDecoded)
        ResetDecoder();
    const int32_t keyCount = int32_t(GetKeyCount());
    while (mLastDecoded < index) {
        ++mLastDecoded;
        ++mKeysReadInBlock;
        if (mLastDecoded >= keyCount)
            continue;   // past the last key the key stays
        if (mKeysReadInBlock >= mBlockLength)
            ReadBlockHeader();
        DecodeKey();
    }
}

void CompressedPhonemeKeys::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    auto& result = *static_cast<ComputedValue<PhonemeKey>*>(out);
    const uint32_t keyCount = GetKeyCount();
    if (keyCount == 0) {
        StorePhonemeKeyResult(result, GetBlendFlags(this) != 0, PhonemeKey::GetDefault(), 0.0f);
        return;
    }
    // The time stream does not know its own key count, so the value stream's count is passed in. A
    // null contribution below means full weight.
    DecodeTo(mTimes.FindInterval(time, keyCount).mFirstKey);
    StorePhonemeKeyResult(result, GetBlendFlags(this) != 0, mKey, contribution ? *contribution : 1.0f);
}

// Each output is optional, and one that is given needs room for GetKeyCount() entries; passing
// three nulls just returns the count. Filling times or keys moves the decoders that ComputeValue
// uses, which then find their way from wherever they were left.
int32_t CompressedPhonemeKeys::GetSampleValues(float* times, int32_t* tangentModes, void* keys) {
    const uint32_t keyCount = GetKeyCount();
    if (times)
        mTimes.DecodeAll(times, keyCount);
    if (tangentModes) {
        for (uint32_t i = 0; i < keyCount; ++i)
            tangentModes[i] = kTangentFlat;
    }
    if (keys) {
        auto* const out = static_cast<PhonemeKey*>(keys);
        ResetDecoder();
        for (uint32_t i = 0; i < keyCount; ++i) {
            DecodeTo(int32_t(i));
            out[i] = mKey;
        }
    }
    return int32_t(keyCount);
}

namespace {

constexpr MetaObjectOperations kOperations =
    WithConcreteCast(MetaDetail::ObjectOps<CompressedPhonemeKeys>::kTable, &CastAnimatedValueToConcrete);

} // namespace

const MetaObjectOperations* MetaClassBuilder<CompressedPhonemeKeys>::GetObjectOperations() {
    return &kOperations;
}

void MetaClassBuilder<CompressedPhonemeKeys>::Build(MetaClassDescription& description) {
    static MetaMemberDescription member;
    BuildAnimatedValueInterfaceDescription(description, member);
}
