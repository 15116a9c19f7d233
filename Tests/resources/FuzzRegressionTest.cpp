// Replays the saved inputs of the container and inflater fuzzers (a small
// corpus and every crash found) through the fuzzers' own code, under the
// sanitizers of the test build.

#include "../fuzz/ContainerFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "ContainerTestSupport.h"


using namespace ContainerTest;

namespace {

using FuzzInputs::SavedInput;

std::vector<SavedInput> SavedInputs(const char* folder) {
    return FuzzInputs::Load(ENGINE_FUZZ_INPUTS, folder);
}

class FuzzRegression : public EngineServices {};

TEST_F(FuzzRegression, SavedContainerInputsReadConsistently) {
    ConsoleCapture console;  // refusals are printed, as in the fuzzer
    const std::vector<SavedInput> inputs = SavedInputs("container");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const SavedInput& input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_TRUE(ContainerFuzz::ReadContainerInput(input.bytes.data(), input.bytes.size()));
    }
}

TEST(FuzzRegressionInflate, SavedInflaterInputsAgreeWithZlib) {
    const std::vector<SavedInput> inputs = SavedInputs("inflate");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const SavedInput& input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_TRUE(ContainerFuzz::InflateInput(input.bytes.data(), input.bytes.size()));
    }
}

} // namespace
