// The mesh's small utilities: the level of detail chosen by the size on
// screen, and the keys derived from a base name.

#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/SuffixedSymbol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

namespace {

K3MeshData MeshWithLevels(std::initializer_list<float> pixelSizes) {
    K3MeshData data;
    for (const float size : pixelSizes)
        data.mLODs.AddElement()->mPixelSize = size;
    return data;
}

// A level takes over once the size drops to its pixel size or below; the
// first level's own pixel size is never read.
TEST(MeshLevelOfDetail, TheNextLevelTakesOverAtItsPixelSize) {
    const K3MeshData data = MeshWithLevels({-7.0f, 100.0f, 50.0f, 10.0f});
    const struct {
        float size;
        int32_t level;
    } cases[] = {
        {120.0f, 0}, {100.5f, 0}, {100.0f, 1}, {51.0f, 1}, {50.0f, 2}, {10.0f, 3}, {5.0f, 3}, {-1.0f, 3},
        {std::numeric_limits<float>::quiet_NaN(), 3}, {std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data.SelectLOD(c.size), c.level) << c.size;
}

TEST(MeshLevelOfDetail, NoLevelsOrOneSelectTheFirst) {
    EXPECT_EQ(MeshWithLevels({}).SelectLOD(10.0f), 0);
    EXPECT_EQ(MeshWithLevels({500.0f}).SelectLOD(10.0f), 0);
    EXPECT_EQ(MeshWithLevels({500.0f}).SelectLOD(1000.0f), 0);
}

// The hash of the joined text, whatever the base was built from.
TEST(SuffixedSymbol, EqualsTheSymbolOfTheJoinedText) {
    EXPECT_EQ(MakeSuffixedSymbol(Symbol("Material"), "Visible").GetCRC(), 0x5B5E7BD6CF2BF380ull);
    EXPECT_EQ(Symbol("Material - Visible").GetCRC(), 0x5B5E7BD6CF2BF380ull);
    const char* const texts[] = {"Material Override", "Render Scene", "Render Clear Color", ""};
    for (const char* text : texts)
        EXPECT_EQ(MakeSuffixedSymbol(Symbol("boat.d3dtx"), text), Symbol((std::string("boat.d3dtx - ") + text).c_str()))
            << text;
}

} // namespace
