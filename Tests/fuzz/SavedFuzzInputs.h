#pragma once

// The saved inputs of a fuzzer, as its regression test replays them: every
// file of `root`/`folder`, in name order.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace FuzzInputs {

struct SavedInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

inline std::vector<SavedInput> Load(const char* root, const char* folder) {
    std::vector<SavedInput> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root) / folder, error)) {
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

} // namespace FuzzInputs
