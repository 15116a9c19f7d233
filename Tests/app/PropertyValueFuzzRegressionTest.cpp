// Replays the seeds and saved inputs of the fuzzer of every value type (the
// "prop" reader with each value type the engine describes known by name)
// through the fuzzer's own code.

#include "../fuzz/PropertyValueFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"

#include "GameEngine/core/Thread.h"

#include <gtest/gtest.h>

namespace {

class PropertyValueFuzzInputs : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        PropertyValueFuzz::DescribeEveryValueType();
    }

    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }
};

TEST_F(PropertyValueFuzzInputs, SeedsAndSavedInputsReadConsistently) {
    ConsoleCapture console;   // refusals are printed, as in the fuzzer
    for (const MetaStreamTest::Bytes& seed : PropertyValueFuzz::MakeSeeds()) {
        ASSERT_FALSE(seed.empty());
        EXPECT_NE(PropertyFuzz::ReadSet(seed), nullptr) << "a seed does not read cleanly";
        EXPECT_TRUE(PropertyFuzz::ReadPropInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "property_values");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(PropertyFuzz::ReadPropInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
