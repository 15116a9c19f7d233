// Replays the surface fuzzer's seeds and saved inputs (a small corpus and
// every size that once broke the stand-in) through the fuzzer's own code.

#include "../../fuzz/SavedFuzzInputs.h"
#include "../../fuzz/SurfaceFuzzInputs.h"

#include <gtest/gtest.h>

namespace {

TEST(SurfaceFuzz, SeedsAndSavedInputsKeepTheRules)
{
    for (const SurfaceFuzz::Bytes& seed : SurfaceFuzz::MakeSeeds())
        EXPECT_TRUE(SurfaceFuzz::ReadSurfaceInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "surface");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(SurfaceFuzz::ReadSurfaceInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
