// Replays the stream-draw fuzzer's seeds and saved inputs through the
// fuzzer's own code.

#include "../../fuzz/SavedFuzzInputs.h"
#include "../../fuzz/StreamDrawFuzzInputs.h"

#include <gtest/gtest.h>

namespace {

// Seeds are built in code and saved inputs are loaded from ENGINE_FUZZ_INPUTS; both go through one
// reader, whose false return fails the test.
TEST(StreamDrawFuzz, SeedsAndSavedInputsKeepTheRules)
{
    for (const StreamDrawFuzz::Bytes& seed : StreamDrawFuzz::MakeSeeds())
        EXPECT_TRUE(StreamDrawFuzz::ReadStreamDrawInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "stream_draw");
    // With an empty list the loop below would check nothing and the test would still pass.
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(StreamDrawFuzz::ReadStreamDrawInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
