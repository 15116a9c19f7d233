/*
 * Pins the bit layout of the 64-bit sort keys against literal values, along with how out-of-range
 * inputs are clamped and how the sort compares keys. The layer, back-to-front, state and program
 * layouts share the category bits and layer field at the top, which is why GetSortKeyLayer can
 * read a layer from any of the four. A change to a field's width or position shows up here as a
 * changed literal.
 */
#include "GameEngine/render/core/RenderSortKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Makes a pointer with chosen bits. It is used for its value and must not be dereferenced.
const void* Address(uintptr_t value) { return reinterpret_cast<const void*>(value); }

struct DepthCase {
    float depth;
    uint32_t nearFirst;
    uint32_t farFirst;
};

TEST(RenderSortKey, DepthTermsClampAndTruncate) {
    const float inf = std::numeric_limits<float>::infinity();
    // Depths 0 to 200 map onto 0 to 4095 and the fraction is cut: 50 gives 1023.75, so 1023. The
    // far term is cut on its own: at depth 1 it is 4095 - 20.475, so 4074 and not 4075. NaN counts
    // as 0.
    const DepthCase cases[] = {
        {0.0f, 0, 4095},    {1.0f, 20, 4074},   {50.0f, 1023, 3071}, {100.0f, 2047, 2047},
        {150.0f, 3071, 1023}, {200.0f, 4095, 0}, {250.0f, 4095, 0},   {-5.0f, 0, 4095},
        {std::nanf(""), 0, 4095}, {inf, 4095, 0}, {-inf, 0, 4095},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(RenderSortKey::NearFirstDepth(c.depth), c.nearFirst);
        EXPECT_EQ(RenderSortKey::FarFirstDepth(c.depth), c.farFirst);
        // The near-first term sits at bit 34, with the other bits zero.
        EXPECT_EQ(MakeDepthSortKey(c.depth), uint64_t{c.nearFirst} << 34);
    }
}

struct KeyCase {
    const char* name;
    uint64_t key;
    uint64_t expected;
};

TEST(RenderSortKey, LayoutsPackTheirFields) {
    const void* const program = Address(0x12345678ABu);
    const void* const vertexState = Address(0xABCDEF12u);
    // Category takes bits 62-63, layer + 32768 bits 46-61, depth bits 34-45 and sub-order bits
    // 24-33. For "layer 1,5,7" that is 1 << 62, 0x8005 << 46, 4095 << 34 and 7 << 24. The state
    // key instead ends in 20 bits of each address, taken from bit 8 up: 0x45678 and 0xBCDEF. In
    // program keys the first flag sets bit 63, and bit 62 is set when the second is false.
    const KeyCase cases[] = {
        {"layer 2,0,0", MakeLayerSortKey(2, 0, 0), 0xA0003FFC00000000ull},
        {"layer 1,5,7", MakeLayerSortKey(1, 5, 7), 0x60017FFC07000000ull},
        {"sub-order over the top", MakeLayerSortKey(1, 5, 5000), 0x60017FFFFF000000ull},
        {"negative sub-order", MakeLayerSortKey(1, 5, -3), 0x60017FFC00000000ull},
        {"category keeps two bits", MakeLayerSortKey(7, 0, 0), 0xE0003FFC00000000ull},
        {"layer below range", MakeLayerSortKey(0, -40000, 0), 0x00003FFC00000000ull},
        {"layer above range", MakeLayerSortKey(0, 40000, 0), 0x3FFFFFFC00000000ull},
        {"back-to-front at depth 0", MakeBackToFrontSortKey(0, 0, 0, 0.0f), 0x20003FFC00000000ull},
        {"back-to-front", MakeBackToFrontSortKey(1, -1, 3, 100.0f), 0x5FFFDFFC03000000ull},
        {"state", MakeStateSortKey(1, 0, &program, vertexState), 0x60000045678BCDEFull},
        {"program, no flags", MakeProgramSortKey(false, 0, false, 0.0f, &program), 0x60000000345678ABull},
        {"program, both flags", MakeProgramSortKey(true, 0, true, 200.0f, &program), 0xA0003FFC345678ABull},
        {"program, first flag only", MakeProgramSortKey(true, 0, false, 0.0f, &program), 0xE0000000345678ABull},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(c.key, c.expected) << c.name << std::hex << " got 0x" << c.key;
}

TEST(RenderSortKey, LayerReadsBackClamped) {
    const struct {
        int32_t layer;
        int32_t stored;
    } cases[] = {{-40000, -32768}, {-32768, -32768}, {-1, -1}, {0, 0}, {5, 5}, {32767, 32767}, {40000, 32767}};
    const void* const program = Address(0x1000u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        // The other fields are filled to their limits, so a field spilling into the layer bits
        // would change the result.
        EXPECT_EQ(GetSortKeyLayer(MakeLayerSortKey(3, c.layer, 1023)), c.stored);
        EXPECT_EQ(GetSortKeyLayer(MakeBackToFrontSortKey(3, c.layer, 1023, 0.0f)), c.stored);
        EXPECT_EQ(GetSortKeyLayer(MakeStateSortKey(3, c.layer, &program, Address(~uintptr_t{0}))), c.stored);
        EXPECT_EQ(GetSortKeyLayer(MakeProgramSortKey(true, c.layer, false, 1e9f, &program)), c.stored);
    }
}

struct Item {
    uint64_t mSortKey;
    int mId;
};

TEST(RenderSortKey, SortComparesKeysUnsigned) {
    // Keys with the top bit set must sort after smaller ones, not before.
    Item items[] = {{0x8000000000000000ull, 0}, {1, 1}, {0xFFFFFFFFFFFFFFFFull, 2}, {0x00000001FFFFFFFFull, 3}, {0, 4}};
    // The sort reorders pointers; the items stay where they are.
    std::vector<Item*> order;
    for (Item& item : items)
        order.push_back(&item);
    SortBySortKey(order.data(), static_cast<uint32_t>(order.size()));
    std::vector<int> ids;
    for (const Item* item : order)
        ids.push_back(item->mId);
    // Id 3 has a key wider than 32 bits, so comparing just the low halves would put it after id 0,
    // whose low half is zero.
    EXPECT_EQ(ids, (std::vector<int>{4, 1, 3, 0, 2}));
}

} // namespace
