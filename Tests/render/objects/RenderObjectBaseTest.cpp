// The render-object base on its own: its starting category and dirty bits,
// the category switches, and the per-view form that renders once per view
// and ends every Render clean.

#include "GameEngine/render/objects/RenderObjectInterface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ViewCounter final : public RenderObjectBase_PerView {
public:
    ViewCounter() : RenderObjectBase_PerView(nullptr, int32_t(kCategory_Text), ePlacement_End) {}

    void RenderPerView(const RenderObjectFrameContext&, RenderView* view) override {
        mSeen.push_back(view);
        mDirtySeen.push_back(GetRenderDirty());
    }

    std::vector<RenderView*> mSeen;
    std::vector<uint32_t> mDirtySeen;
};

// Stand-ins for views: only their addresses travel.
RenderView* FakeView(int index) {
    static char storage[8];
    return reinterpret_cast<RenderView*>(&storage[index]);
}

TEST(RenderObjectBase, StartsVisibleWithEveryDirtyBit) {
    RenderObjectInterface object(nullptr, int32_t(RenderObjectInterface::kCategory_Mesh), 0);
    EXPECT_EQ(object.GetScene(), nullptr);
    EXPECT_EQ(object.GetCategoryFlags(), 0x10001u);
    EXPECT_EQ(object.GetRenderDirty(), 1023u);
    object.ClearRenderDirty(0x3F0);
    EXPECT_EQ(object.GetRenderDirty(), 0xFu);
    object.SetVisible(false);
    object.SetRenderCategoryFlags(RenderObjectInterface::kCategory_Static, true);
    EXPECT_EQ(object.GetCategoryFlags(), 0x20001u);
    // Without a scene a feature is held but counted nowhere.
    object.SetSceneFeature(1, true);
    EXPECT_TRUE(object.HoldsSceneFeature(1));
    EXPECT_FALSE(object.HoldsSceneFeature(2));
}

// Views come in blocks of four; the last block says how many it holds.
TEST(RenderObjectBase, PerViewObjectsRenderEachViewAndEndClean) {
    RenderObjectViewBlock single;
    single.mpViews[0] = FakeView(0);
    single.mpViews[1] = FakeView(1);
    RenderObjectViewBlock first;
    RenderObjectViewBlock second;
    for (int i = 0; i < 4; ++i)
        first.mpViews[i] = FakeView(i);
    second.mpViews[0] = FakeView(4);
    first.mpNext = &second;
    const struct {
        const char* mName;
        RenderObjectViews mViews;
        size_t mCount;
    } rows[] = {
        {"no views", {}, 0},
        {"two of one block", {&single, &single, 2}, 2},
        {"a full block and one", {&first, &second, 1}, 5},
    };
    for (const auto& row : rows) {
        ViewCounter object;
        object.SetRenderDirty(0x8);
        object.Render(RenderObjectFrameContext(), row.mViews);
        ASSERT_EQ(object.mSeen.size(), row.mCount) << row.mName;
        for (size_t i = 0; i < row.mCount; ++i) {
            EXPECT_EQ(object.mSeen[i], FakeView(int(i))) << row.mName;
            EXPECT_EQ(object.mDirtySeen[i], 1023u) << row.mName << ": the bits last through the views";
        }
        EXPECT_EQ(object.GetRenderDirty(), 0u) << row.mName;
    }
}

} // namespace
