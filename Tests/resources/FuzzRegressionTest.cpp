// Replays the saved inputs of the container and inflater fuzzers (a small
// corpus and every crash found) through the fuzzers' own code, under the
// sanitizers of the test build.

#include "../fuzz/ContainerFuzzInputs.h"
#include "ContainerTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace ContainerTest;

namespace {

struct SavedInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<SavedInput> SavedInputs(const char* folder) {
    std::vector<SavedInput> inputs;
    const std::filesystem::path path = std::filesystem::path(ENGINE_FUZZ_INPUTS) / folder;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        inputs.push_back({entry.path().filename().string(),
                          std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {})});
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const SavedInput& a, const SavedInput& b) { return a.name < b.name; });
    return inputs;
}

class FuzzRegression : public EngineServices {};

TEST_F(FuzzRegression, SavedContainerInputsReadConsistently) {
    ConsoleLines console;  // refusals are printed, as in the fuzzer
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
