// Replays the effect pack fuzzer's saved inputs through the fuzzer's own code.

#include "../../fuzz/EffectPackFuzzInputs.h"
#include "../../fuzz/SavedFuzzInputs.h"
#include "../../resources/ContainerTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Loads the saved inputs and checks each with ReadEffectPackInput; a false result fails under that
// input's name and the loop goes on. An empty load stops the test, so it cannot pass by checking
// nothing.
class EffectPackFuzzReplay : public ContainerTest::EngineServices {};

TEST_F(EffectPackFuzzReplay, SavedInputsKeepTheRules) {
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "effect_pack");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(EffectPackFuzz::ReadEffectPackInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
