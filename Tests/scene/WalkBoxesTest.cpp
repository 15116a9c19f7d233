// The walk-box edge record: what its description stores and how a
// triangle's three edges round-trip through both meta streams.

#include "GameEngine/scene/WalkBoxes.h"

#include "SceneTestSupport.h"
#include "../support/MetaExpect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WalkBoxesTest {

using SceneTest::Bytes;
using SceneTest::ReadObjectBytes;
using SceneTest::WriteObjectBytes;

using Edges = WalkBoxes::EdgeInfo;

class WalkBoxEdges : public SceneTest::SceneFixture {};

TEST_F(WalkBoxEdges, DescriptionStoresEverythingButTheFlags) {
    MetaClassDescription* const description = GetMetaClassDescription<WalkBoxes::Edge>();
    EXPECT_STREQ(description->mpTypeInfoName, "struct WalkBoxes::Edge");
    EXPECT_EQ(description->mMetaOperationsList, nullptr);
    EXPECT_EQ(MetaExpect::MemberNames(description),
              (std::vector<std::string>{"mV1", "mV2", "mEdgeDest", "mEdgeDestEdge", "mEdgeDir", "mMaxRadius"}));
    EXPECT_STREQ(GetMetaClassDescription<Edges>()->mpTypeInfoName, "class SArray<struct WalkBoxes::Edge,3>");
}

TEST_F(WalkBoxEdges, ThreeEdgesRoundTripThroughBothStreams) {
    Edges written;
    // A triangle (4, 9, 2) with a neighbour across its second edge.
    written[0] = {0, 4, 9, -1, 0, 3, 0.5f};
    written[1] = {WalkBoxes::Edge::kShared, 9, 2, 17, 2, 5, 1.25f};
    written[2] = {0, 2, 4, -1, 0, 8, 100000.0f};
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "JSON" : "binary");
        const Bytes bytes = WriteObjectBytes(written, bJson);
        ASSERT_FALSE(bytes.empty());
        Edges read;
        for (WalkBoxes::Edge& edge : read)
            edge = {0, 7, 7, 7, 7, 7, 7.0f};
        ASSERT_EQ(ReadObjectBytes(bytes, read, bJson), eMetaOp_Succeed);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(read[k].mFlags, 0u);   // held in memory only
            EXPECT_EQ(read[k].mV1, written[k].mV1);
            EXPECT_EQ(read[k].mV2, written[k].mV2);
            EXPECT_EQ(read[k].mEdgeDest, written[k].mEdgeDest);
            EXPECT_EQ(read[k].mEdgeDestEdge, written[k].mEdgeDestEdge);
            EXPECT_EQ(read[k].mEdgeDir, written[k].mEdgeDir);
            EXPECT_EQ(read[k].mMaxRadius, written[k].mMaxRadius);
        }
    }
}

TEST_F(WalkBoxEdges, TruncatedEdgesFailToRead) {
    Edges written;
    Bytes bytes = WriteObjectBytes(written);
    ASSERT_GT(bytes.size(), 8u);
    bytes.resize(bytes.size() - 4);
    Edges read;
    EXPECT_NE(ReadObjectBytes(bytes, read), eMetaOp_Succeed);
}

} // namespace
