// Keyframed values of the catalogue's types read from files written from
// the stored layout (the fuzzer's seeds), and the fuzzer's saved inputs
// replayed (fixtures/keyframed_inputs.py wrote them).

#include "../../../fuzz/FuzzReplay.h"
#include "../../../fuzz/KeyframedTemplatesFuzzInputs.h"
#include "HandleRegistryScope.h"

#include <gtest/gtest.h>

namespace {

// The first byte of a seed is not part of the file, so the reader gets the bytes from the second
// on. The checks here do not stop the test, but callers index mSamples[1] and so rely on both keys
// having been read.
template <class T>
KeyframedValue<T> ReadSeed(size_t index) {
    const std::vector<uint8_t> seed = KeyframedTemplatesFuzz::MakeSeeds().at(index);
    KeyframedValue<T> value;
    EXPECT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::Bytes(seed.begin() + 1, seed.end()), value),
              eMetaOp_Succeed);
    EXPECT_EQ(value.GetNumSamples(), 2);
    EXPECT_EQ(value.GetName(), Symbol("value"));
    return value;
}

TEST(KeyframedTemplatesStoredForm, SeedsReadTheirKeys) {
    const HandleRegistryScope registry;
    KeyframedValue<int32_t> integers = ReadSeed<int32_t>(0);
    EXPECT_EQ(integers.mSamples[1].mValue, 15);
    // The stored maximum stays 5 although a key holds 15: reading keeps the range as written and
    // does not widen it to the keys.
    EXPECT_EQ(integers.mMaxVal, 5);
    EXPECT_EQ(integers.Evaluate(0.5f), 12) << "10 to 15, truncated";

    KeyframedValue<uint64_t> counts = ReadSeed<uint64_t>(1);
    // A value above 32 bits, so a reader that took only the low half would give 0.
    EXPECT_EQ(counts.mSamples[1].mValue, uint64_t(3) << 40);

    KeyframedValue<Symbol> names = ReadSeed<Symbol>(2);
    EXPECT_EQ(names.mSamples[0].mValue, Symbol("a"));
    EXPECT_EQ(names.Evaluate(0.5f), Symbol("b")) << "switches at the middle";

    KeyframedValue<String> texts = ReadSeed<String>(3);
    EXPECT_EQ(texts.mSamples[1].mValue, String("second"));
    // A text with an unknown mode would settle to stepped, so a knot here can only have come from
    // the stream.
    EXPECT_EQ(texts.mSamples[0].mTangentMode, eTangentKnot) << "stored modes stay";
}

TEST(KeyframedTemplatesStoredForm, SavedFuzzInputsKeepTheRules) {
    const HandleRegistryScope registry;
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS, {"keyframed", &KeyframedTemplatesFuzz::MakeSeeds,
                                                              &KeyframedTemplatesFuzz::ReadKeyframedTemplatesInput});
}

} // namespace
