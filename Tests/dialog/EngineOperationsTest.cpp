// Small operations of other subsystems that the dialog code relies on or
// carries: viewport placement, render-target sets, array growth, object
// collection and the debug text's checksum.

#include "../handles/HandleTestSupport.h"

#include <gtest/gtest.h>

#include "GameEngine/containers/CollectObjectsRequest.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/RenderTargetTextureSet.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/SaveLoadManager.h"

namespace {

// Positions and sizes are fractions of the target size with the remainder dropped: half of 1279 is
// 639.5 and gives 639, and a quarter of 719 is 179.75 and gives 179. The last two fractions pass
// through as the depth range.
TEST(EngineOperations, ViewportsScaleFromFractionsAndInsetWithoutClamping) {
    // Starts with values unlike any expected one, so a field the conversion left unwritten would
    // show.
    RenderViewport scaled(7, 7, 7, 7, 0.5f, 0.5f);
    const float normalized[6] = {0.5f, 0.5f, 0.25f, 0.25f, 0.0f, 1.0f};
    RenderViewport::FromNormalized(scaled, normalized, 1279, 719);
    EXPECT_EQ(scaled, RenderViewport(639, 359, 319, 179, 0.0f, 1.0f));

    const struct {
        int32_t n;
        RenderViewport expected;
    } insets[] = {
        {2, RenderViewport(96, 46, 2, 2, 0.0f, 1.0f)},
        {-3, RenderViewport(106, 56, -3, -3, 0.0f, 1.0f)},
        {60, RenderViewport(-20, -70, 60, 60, 0.0f, 1.0f)},
    };
    // From a viewport of zero size the origin moves back by twice the step and the size becomes
    // the step. A step of 60 takes x from 100 to -20, and a step of -3 leaves a size of -3, since
    // neither is held at zero.
    for (const auto& c : insets) {
        SCOPED_TRACE(c.n);
        RenderViewport viewport(100, 50, 0, 0, 0.0f, 1.0f);
        RenderViewport::Inset(viewport, c.n);
        EXPECT_EQ(viewport, c.expected);
    }

    scaled.Reset();
    EXPECT_EQ(scaled, RenderViewport(0, 0, 0, 0, 0.0f, 1.0f));
}

TEST(EngineOperations, TargetIdSetsStartEmptyAndRefuseColourIndexesOutsideTheFour) {
    RenderTargetIDSet ids(1, 0);
    EXPECT_EQ(ids.mColor[0].mId, 1);
    for (int32_t i = 1; i < RenderTargetIDSet::kColorCount; ++i)
        EXPECT_EQ(ids.mColor[i].mId, eRenderTargetID_None);
    EXPECT_EQ(ids.mDepthId, eRenderTargetID_None);

    // The arguments are id, colour index, slice.
    EXPECT_TRUE(ids.SetColorTarget(5, 3, 2));
    EXPECT_EQ(ids.mColor[3].mId, 5);
    EXPECT_EQ(ids.mColor[3].mSlice, 2);
    // The values just below and just above the valid indexes 0 to 3. A refused call must leave all
    // four ids as they were.
    for (const int32_t index : {-1, 4}) {
        SCOPED_TRACE(index);
        const RenderTargetIDSet before = ids;
        EXPECT_FALSE(ids.SetColorTarget(9, index, 1));
        for (int32_t i = 0; i < RenderTargetIDSet::kColorCount; ++i)
            EXPECT_EQ(ids.mColor[i].mId, before.mColor[i].mId);
    }
}

TEST(EngineOperations, TextureTargetSetsCoverTheLargestLevelSizeSeen) {
    K3Texture colour;
    colour.mWidth = 1024;
    colour.mHeight = 256;
    const struct {
        int32_t level;
        int32_t width;
        int32_t height;
    } levels[] = {{0, 1024, 256}, {3, 128, 32}, {9, 2, 1}, {10, 1, 1}};
    // Each level halves both sides, and neither falls below 1: at level 9 the width is 1024 / 512
    // = 2, while 256 / 512 would be 0 and is held at 1.
    for (const auto& c : levels) {
        SCOPED_TRACE(c.level);
        const RenderTargetTextureSet set(&colour, c.level);
        EXPECT_EQ(set.mWidth, c.width);
        EXPECT_EQ(set.mHeight, c.height);
    }

    // Level 3 starts the set at 128 by 32, and the depth target then raises it to 1280 by 720.
    // Level 4 of the colour texture, 64 by 16, must not pull it back.
    RenderTargetTextureSet set(&colour, 3);
    K3Texture depth;
    depth.mWidth = 1280;
    depth.mHeight = 720;
    set.SetDepthTarget(&depth);
    EXPECT_EQ(set.mWidth, 1280);
    EXPECT_EQ(set.mHeight, 720);
    // A smaller target never lowers the size; a bad index changes nothing.
    EXPECT_TRUE(set.SetColorTarget(&colour, 1, 4));
    EXPECT_FALSE(set.SetColorTarget(&depth, 4, 0));
    EXPECT_EQ(set.mWidth, 1280);
    EXPECT_EQ(set.mHeight, 720);

    // A null texture is accepted and leaves the size at zero.
    const RenderTargetTextureSet none(nullptr, 0);
    EXPECT_EQ(none.mWidth, 0);
    EXPECT_EQ(none.mHeight, 0);
}

TEST(EngineOperations, GrowingByANegativeStepDropsTheTailButNeverGoesBelowZero) {
    DArray<int32_t> array;
    ASSERT_TRUE(array.GrowBy(16));
    for (int32_t i = 0; i < 10; ++i)
        ASSERT_NE(array.Append(i), nullptr);
    // Capacity falls from 16 to 4, below the ten stored elements, so the size is cut to 4 and the
    // values 0 to 3 survive.
    ASSERT_TRUE(array.GrowBy(-12));
    EXPECT_EQ(array.GetSize(), 4);
    EXPECT_EQ(array.GetCapacity(), 4);
    EXPECT_EQ(array[3], 3);

    // Comparing this pointer shows that neither a zero step nor a refused one reallocates. A step
    // of -5 from capacity 4 would give -1, so it is refused.
    const int32_t* const storage = array.mpStorage;
    EXPECT_TRUE(array.GrowBy(0));
    EXPECT_EQ(array.mpStorage, storage);
    EXPECT_FALSE(array.GrowBy(-5));
    EXPECT_EQ(array.GetSize(), 4);
    EXPECT_EQ(array.GetCapacity(), 4);
    EXPECT_EQ(array.mpStorage, storage);
}

TEST(EngineOperations, CollectingNeedsAResultsHeader) {
    String text("found");
    MetaClassDescription* const type = GetMetaClassDescription<String>();
    CollectObjectsRequest request(type);
    ASSERT_NE(request.mpResults, nullptr);
    EXPECT_EQ(request.mFlags, 0);
    EXPECT_EQ(request.Collect(&text, type), eMetaOp_Succeed);
    ASSERT_EQ(request.mpResults->GetSize(), 1);
    EXPECT_EQ((*request.mpResults)[0], &text);

    // As when the heap gave no header.
    CollectObjectsRequest headerless(type);
    DArray<void*>* const header = headerless.mpResults;
    headerless.mpResults = nullptr;
    EXPECT_EQ(headerless.Collect(&text, type), CollectObjectsRequest::kNoResults);
    // Put back so that the request is destroyed holding the header it was built with.
    headerless.mpResults = header;
}

TEST(EngineOperations, DebugTextChecksumFoldsItsBytes) {
    DebugString text(String("123456789"));
    // The checksum starts from zero.
    MetaComputeChecksumRecord record{0, false};
    ASSERT_EQ(PerformMetaOperation(&text, GetMetaClassDescription<DebugString>(), nullptr, eMetaOpComputeChecksum,
                                   MetaOperation_ComputeChecksum, &record),
              eMetaOp_Succeed);
    // The well-known check value of CRC-32 for the text "123456789".
    EXPECT_EQ(record.mCrc, 0xCBF43926u);
}

class EngineOperationsHandles : public HandleTest::HandleFixture {};

// An agent's set leaving a scene is held back by the cache neither as
// changed nor as recently used.
TEST_F(EngineOperationsHandles, MarkingAHandleUnusedClearsItsChangeAndLastUse) {
    const Handle<PropertySet> handle(Symbol("leaving_agent.prop"));
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    // Both fields get values other than the expected ones first, so the zeros below must come from
    // MarkHandleUnused.
    info->SetDirty(true);
    info->mFrameLastUsed = 41;
    SaveLoadManager::MarkHandleUnused(handle);
    EXPECT_EQ(info->mFlags & eHandleFlag_Dirty, 0u);
    EXPECT_EQ(info->GetFrameLastUsed(), 0);

    SaveLoadManager::MarkHandleUnused(HandleBase());   // no record: nothing to do
}

} // namespace
