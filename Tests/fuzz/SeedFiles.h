#pragma once

// Writes a fuzzer's starting corpus: each seed as "<folder>/seed_<n><suffix>".

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace FuzzSeeds {

// The number of seeds that could not be written (an empty seed counts).
inline int Write(const char* folder, const std::vector<std::vector<uint8_t>>& seeds, const char* suffix) {
    int failures = 0;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(folder) + "/seed_" + std::to_string(i) + suffix;
        FILE* const file = seeds[i].empty() ? nullptr : std::fopen(path.c_str(), "wb");
        if (!file) {
            ++failures;
            continue;
        }
        const bool written = std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) == seeds[i].size();
        failures += std::fclose(file) != 0 || !written;
    }
    return failures;
}

} // namespace FuzzSeeds
