// The value-keys fuzzer's saved inputs and seeds, replayed: every one keeps
// the reader's rules (see ValueKeysFuzzInputs.h).

#include "../../../fuzz/SavedFuzzInputs.h"
#include "../../../fuzz/ValueKeysFuzzInputs.h"
#include "../../../support/HandleRegistryFixture.h"

#include <gtest/gtest.h>

namespace {

class CompressedKeysFuzzInputs : public HandleRegistryFixture {};

TEST_F(CompressedKeysFuzzInputs, SavedInputsAndSeedsKeepTheRules) {
    const std::vector<FuzzInputs::SavedInput> saved = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "keys");
    EXPECT_GE(saved.size(), 33u);
    for (const FuzzInputs::SavedInput& input : saved)
        EXPECT_TRUE(ValueKeysFuzz::ReadValueKeysInput(input.bytes.data(), input.bytes.size())) << input.name;
    for (const std::vector<uint8_t>& seed : ValueKeysFuzz::MakeSeeds())
        EXPECT_TRUE(ValueKeysFuzz::ReadValueKeysInput(seed.data(), seed.size())) << "seed of type " << int(seed[0]);
}

} // namespace
