#pragma once

// Replays a fuzzer's seeds and saved inputs through its own code, for the
// test beside the reader: every seed and every saved input keeps the
// reader's rules, and the saved folder is not empty.

#include "SavedFuzzInputs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FuzzReplay {

struct Target {
    const char* folder;   // under the test's fuzz_inputs/
    std::vector<std::vector<uint8_t>> (*makeSeeds)();
    bool (*readInput)(const uint8_t* data, size_t size);
};

inline void ExpectInputsKeepTheRules(const char* root, const Target& target) {
    SCOPED_TRACE(target.folder);
    for (const std::vector<uint8_t>& seed : target.makeSeeds()) {
        ASSERT_FALSE(seed.empty());
        EXPECT_TRUE(target.readInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(root, target.folder);
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(target.readInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace FuzzReplay
