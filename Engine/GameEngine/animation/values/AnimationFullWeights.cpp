/*
 * Keeps a growing list of arrays filled with 1.0f and hands out the newest; a larger request adds
 * an array and frees none, so earlier pointers stay usable and can still be recognised.
 */
#include "GameEngine/animation/values/AnimationFullWeights.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Tables {
    // Every table made, the largest last; earlier ones stay for whoever holds them.
    std::vector<std::unique_ptr<float[]>> mTables;
    uint32_t mCount = 0;
};

Tables& GetTables() {
    static Tables tables;
    return tables;
}

} // namespace

const float* AnimationFullWeights::Get(uint32_t count) {
    Tables& tables = GetTables();
    if (tables.mTables.empty() || count > tables.mCount) {
        // Doubling keeps regrowth rare: with 512 held, a request for 600 makes 1024, while one for
        // 3000 makes 3000.
        const uint32_t size = std::max({kInitialCount, count, tables.mCount * 2});
        auto table = std::make_unique<float[]>(size);
        std::fill_n(table.get(), size, 1.0f);
        tables.mTables.push_back(std::move(table));
        tables.mCount = size;
    }
    return tables.mTables.back().get();
}

bool AnimationFullWeights::Holds(const float* table) {
    const Tables& tables = GetTables();
    return std::any_of(tables.mTables.begin(), tables.mTables.end(),
                       [table](const std::unique_ptr<float[]>& held) { return held.get() == table; });
}
