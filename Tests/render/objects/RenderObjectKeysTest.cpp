// The render objects' key tables: each group holds the texts stored property
// sets use, in their order, every key distinct; a text in another letter
// case names the same key; and the keys scripts write reach the mesh object
// through the table.

#include "MeshObjectFixture.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/objects/RenderObjectKeys.h"

#include <set>
#include <string>

namespace {

// Each row's keys go into one shared set while the expected counts add up beside it: 5 + 64 + 9 +
// 8 + 5 + 18 + 4 + 4 = 117. The set must end at that same size, so a text that turns up in two
// groups fails here even when each group is right by itself.
TEST(RenderObjectKeys, EveryGroupHoldsItsTextsInOrderEachKeyOnce) {
    const struct {
        const char* mpName;
        const RenderKeyGroup& mGroup;
        uint32_t mCount;
        const char* mpFirst;
        const char* mpLast;
    } groups[] = {
        {"movie", RenderKeys::MovieKeys(), 5, "Movie name", "Movie volume scale"},
        {"mesh", RenderKeys::MeshKeys(), 64, "D3D Mesh", "Movie Capture Options"},
        {"project", RenderKeys::ProjectKeys(), 9, "Gamma Correct", "Text Leading Fix"},
        {"overlay", RenderKeys::OverlayKeys(), 8, "Overlay - Position", "Overlay - Visible"},
        {"skeleton", RenderKeys::SkeletonKeys(), 5, "Skeleton Instance", "Skeleton Leg Width"},
        {"material", RenderKeys::MaterialKeys(), 18, "Material - Light Group Key", "Material - Toon Shades"},
        {"light probe", RenderKeys::LightProbeKeys(), 4, "LightProbe - Extents Min", "LightProbe - Extents Reflection"},
        {"viewport", RenderKeys::ViewportKeys(), 4, "Viewport Origin", "Viewport Relative"},
    };
    std::set<Symbol> everyKey;
    uint32_t total = 0;
    for (const auto& g : groups) {
        SCOPED_TRACE(g.mpName);
        const RenderKeyGroup& group = g.mGroup;
        // A wrong count ends the whole test here, since the last index and the loop bound below
        // are both taken from mCount.
        ASSERT_EQ(group.GetCount(), g.mCount);
        EXPECT_STREQ(group.GetText(0), g.mpFirst);
        EXPECT_STREQ(group.GetText(g.mCount - 1), g.mpLast);
        EXPECT_EQ(group[g.mCount - 1], Symbol(g.mpLast));
        for (uint32_t i = 0; i < g.mCount; ++i) {
            // A round trip from index to key and back. If one key stood at two indices, IndexOf
            // could give only one of them, so the other position would fail.
            EXPECT_EQ(group.IndexOf(group[i]), int32_t(i)) << group.GetText(i);
            everyKey.insert(group[i]);
        }
        total += g.mCount;
        // Outside the group: no key, no text, no index.
        EXPECT_EQ(group[g.mCount], Symbol());
        EXPECT_EQ(group.GetText(g.mCount), nullptr);
        // The scene agent's key has an accessor of its own, RenderKeys::SceneAgent(), and must not
        // be found in any of the groups.
        EXPECT_EQ(group.IndexOf(Symbol("Scene Agent")), -1);
    }
    EXPECT_EQ(everyKey.size(), total) << "a text repeated within or across groups";
}

// The texts are matched by Symbol, which folds case.
TEST(RenderObjectKeys, TextsInAnotherCaseNameTheSameKey) {
    const struct {
        const char* mpText;
        const RenderKeyGroup& mGroup;
        // The position expected from IndexOf, with -1 for a text the group does not hold.
        int32_t mIndex;
    } cases[] = {
        {"Render Lighting Groups", RenderKeys::MeshKeys(), RenderKeys::eLightingGroups},
        {"render lighting groups", RenderKeys::MeshKeys(), RenderKeys::eLightingGroups},
        {"RENDER LIGHTING GROUPS", RenderKeys::MeshKeys(), RenderKeys::eLightingGroups},
        {"render constant alpha", RenderKeys::MeshKeys(), RenderKeys::eConstantAlpha},
        {"MOVIE CAPTURE OPTIONS", RenderKeys::MeshKeys(), RenderKeys::eMovieCaptureOptions},
        {"material - blend mode", RenderKeys::MaterialKeys(), RenderKeys::eMaterialBlendMode},
        {"lightprobe - extents min", RenderKeys::LightProbeKeys(), RenderKeys::eLightProbeExtentsMin},
        {"VIEWPORT CAMERA", RenderKeys::ViewportKeys(), RenderKeys::eViewportCamera},
        {"Render Lighting Group", RenderKeys::MeshKeys(), -1},
        {"", RenderKeys::MeshKeys(), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        // Folding case must not loosen the match in other ways: "Render Lighting Group" is one
        // letter short of a real key and has to give -1.
        EXPECT_EQ(c.mGroup.IndexOf(Symbol(c.mpText)), c.mIndex);
    }
    // These two stand outside the groups. The first is a Symbol, so the lower-case text matches
    // it; the second is a String holding a file name.
    EXPECT_EQ(RenderKeys::SceneAgent(), Symbol("scene agent"));
    EXPECT_EQ(RenderKeys::MaterialModuleFileName(), String("module_material.prop"));
}

using MeshKeysReachTheObject = MeshObjectFixture;

// The two mesh keys scripts write, written through the table's keys.
TEST_F(MeshKeysReachTheObject, ConstantAlphaAndLightingGroups) {
    // Attached before any key is written, so the values below have to arrive as key changes and
    // not as part of the attach.
    Mesh& mesh = Attach();
    Props()->SetKeyValue(RenderKeys::MeshKeys()[RenderKeys::eConstantAlpha], 0.25f);
    Map<Symbol, Symbol> groups;
    groups[Symbol("hull")] = Symbol("deck_lights");
    Props()->SetKeyValue(RenderKeys::MeshKeys()[RenderKeys::eLightingGroups], groups);
    // Key changes can still be waiting at this point; the getters are read only after the pending
    // callbacks have run.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(mesh.HasConstantAlpha());
    // 0.25 has an exact binary form, so the stored value can be compared without a tolerance.
    EXPECT_EQ(mesh.GetConstantAlpha(), 0.25f);
    // Has to stop the test on an empty map, because the next line dereferences begin().
    ASSERT_EQ(mesh.GetLightingGroups().size(), 1u);
    EXPECT_EQ(mesh.GetLightingGroups().begin()->second, Symbol("deck_lights"));
}

} // namespace
