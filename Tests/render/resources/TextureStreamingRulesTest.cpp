// The counting rules of texture streaming: wanted surfaces under the mip
// skip, the surfaces a mip request requires and asks for, the epoch rule and
// how regions are gathered into one read. Values worked out by hand.

#include "GameEngine/render/resources/TextureStreaming.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace TextureStreaming;

constexpr int32_t kStandard = 15;
constexpr int32_t kEnvMap = 12;
constexpr int32_t kSharpDetail = 11;
constexpr int32_t kToonLookup = 14;
constexpr int32_t kPrefilteredEnvCube = 25;

TEST(TextureStreamingRules, WantedSurfacesFollowTheMipSkip) {
    struct Case {
        uint32_t mips;
        uint32_t faces;
        int32_t type;
        int32_t skip;
        uint32_t wanted;
    };
    const Case cases[] = {
        {10, 1, kStandard, 0, 10},
        {10, 1, kStandard, 2, 8},              // the two largest mips dropped
        {10, 1, kStandard, 20, 1},             // never the smallest mip
        {10, 1, kStandard, -3, 10},            // a negative skip drops nothing
        {10, 1, kEnvMap, 2, 10},
        {10, 1, kSharpDetail, 2, 10},
        {10, 1, kToonLookup, 2, 10},
        {10, 6, kPrefilteredEnvCube, 2, 60},
        {4, 6, kStandard, 1, 18},              // cube: per face
        {1, 1, kStandard, 5, 1},
        {0, 1, kStandard, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetWantedSurfaces(c.mips, c.faces, c.type, c.skip), c.wanted)
            << c.mips << " mips, " << c.faces << " faces, type " << c.type << ", skip " << c.skip;
}

TEST(TextureStreamingRules, MipRequestsRoundAndAskOneMore) {
    struct Case {
        bool bSoft;
        float mips;
        uint32_t faces;
        uint32_t required;
        uint32_t requested;
    };
    const Case cases[] = {
        {false, 2.4f, 1, 2, 3},
        {false, 2.5f, 1, 3, 3},
        {false, 1.0f, 6, 6, 12},   // cube: mip n-1 of every face required
        {false, -1.0f, 1, 0, 1},
        {false, 0.0f, 1, 0, 1},
        {true, 2.6f, 1, 0, 3},
        {true, 2.4f, 1, 0, 2},
        {true, 1.0f, 6, 0, 6},
        {true, -2.0f, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const SurfaceRequest request = c.bSoft ? SoftMipRequest(c.mips, c.faces) : MipRequest(c.mips, c.faces);
        EXPECT_EQ(request.mRequired, c.required) << (c.bSoft ? "soft " : "") << c.mips;
        EXPECT_EQ(request.mRequested, c.requested) << (c.bSoft ? "soft " : "") << c.mips;
    }
}

TEST(TextureStreamingRules, OptionalSurfacesWaitForTheNextEpoch) {
    struct Case {
        uint32_t loaded;
        uint32_t required;
        uint32_t requested;
        int32_t mark;
        int32_t epoch;
        bool bRead;
    };
    const Case cases[] = {
        {0, 2, 3, 5, 5, true},             // required: at once, marked or not
        {2, 2, 3, 5, 5, false},            // optional, marked in this epoch
        {2, 2, 3, 4, 5, true},             // optional, the epoch moved on
        {2, 2, 3, kNoEpoch, 0, true},      // never marked (kind 0): at once
        {3, 2, 3, 4, 5, false},            // all asked for is loaded
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShouldRead(c.loaded, c.required, c.requested, c.mark, c.epoch), c.bRead)
            << "L " << c.loaded << " Rq " << c.required << " Rs " << c.requested << " mark " << c.mark << " epoch "
            << c.epoch;
}

struct Region {
    int32_t mMipCount = 1;
    int32_t mDataSize = 0;
};

std::vector<Region> Regions(uint32_t count, int32_t bytes) {
    return std::vector<Region>(count, Region{1, bytes});
}

TEST(TextureStreamingRules, ReadBatchesStopAtBudgetGoalAndLastRegion) {
    struct Case {
        const char* name;
        std::vector<Region> regions;
        uint32_t first;
        uint32_t loaded;
        uint32_t goal;
        uint32_t budget;
        uint32_t count;
        uint64_t bytes;
    };
    const Case cases[] = {
        // The budget is tested before a region joins, so the second 40 KiB
        // region passes it.
        {"40 KiB regions", Regions(10, 40 * 1024), 0, 0, 10, kReadBudget, 2, 80 * 1024},
        {"1 KiB regions", Regions(100, 1024), 0, 0, 100, kReadBudget, 64, 64 * 1024},
        {"heap pressure", Regions(10, 1024), 0, 0, 10, kPressureReadBudget, 1, 1024},
        {"goal reached", Regions(10, 16), 0, 0, 3, kReadBudget, 3, 48},
        {"goal counted from loaded", Regions(10, 16), 4, 4, 6, kReadBudget, 2, 32},
        {"first region always", Regions(10, 16), 5, 5, 5, kReadBudget, 1, 16},
        {"stops at the last region", Regions(4, 16), 2, 2, 10, kReadBudget, 2, 32},
        {"nothing past the last", Regions(4, 16), 4, 4, 10, kReadBudget, 0, 0},
        {"nothing far past it", Regions(4, 16), 9, 4, 10, kReadBudget, 0, 0},
        {"a region of two mips", {{2, 8}, {1, 8}, {1, 8}}, 0, 0, 2, kReadBudget, 1, 8},
        {"mip count 0 counts 1", {{0, 8}, {0, 8}, {0, 8}}, 0, 0, 2, kReadBudget, 2, 16},
    };
    for (const Case& c : cases) {
        const ReadBatch batch =
            PlanReadBatch(c.regions.data(), uint32_t(c.regions.size()), c.first, c.loaded, c.goal, c.budget);
        EXPECT_EQ(batch.mFirstRegion, c.first) << c.name;
        EXPECT_EQ(batch.mRegionCount, c.count) << c.name;
        EXPECT_EQ(batch.mBytes, c.bytes) << c.name;
    }
}

} // namespace
