/*
 * Turns a LocationInfo, which holds an agent name, a node name and a local transform, into a node
 * and a world transform, and stores it and reads it back. Lookup goes by name at the time of the
 * call, so the first test makes a live agent, resolves against it and then destroys it. The
 * storage tests write to bytes, read into a second object and compare the fields through
 * ExpectSame, for the bare value and for a property set that holds it.
 */
#include "GameEngine/scene/LocationInfo.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace LocationInfoTest {

using SceneTest::Bytes;
using SceneTest::LocationInfoKey;
using SceneTest::ReadObjectBytes;
using SceneTest::WriteObjectBytes;

// Sine and cosine of 45 degrees: a quaternion stores half the angle, so a turn of 90 degrees has y
// and w both at 0.7071.
constexpr float kHalfRoot2 = 0.70710678f;
// +90 degrees about +Y: (x, y, z) -> (z, y, -x).
constexpr Quaternion kTurnY90{0.0f, kHalfRoot2, 0.0f, kHalfRoot2};
// A unit rotation whose parts JSON's six significant digits keep exactly.
constexpr Quaternion kShortDigits{0.0f, 0.6f, 0.0f, 0.8f};

// Compares with plain equality and passes no tolerance, so the JSON cases need numbers short
// enough to be printed in full.
void ExpectSame(const LocationInfo& actual, const LocationInfo& expected) {
    EXPECT_EQ(actual.mAttachmentAgent, expected.mAttachmentAgent);
    EXPECT_EQ(actual.mAttachmentNode, expected.mAttachmentNode);
    EXPECT_EQ(actual.mInitialLocalTransform.mRot, expected.mInitialLocalTransform.mRot);
    EXPECT_EQ(actual.mInitialLocalTransform.mTrans, expected.mInitialLocalTransform.mTrans);
}

class LocationInfoFixture : public SceneTest::SceneFixture {};

TEST_F(LocationInfoFixture, ResolvesOnlyALiveAgentsNode) {
    Ptr<Agent> boat = Agent::Create(String("Boat"), nullptr);
    boat->GetNode()->SetLocalTransform({kTurnY90, {1, 0, 0}});
    const Transform local(Quaternion(), {0, 0, 2});

    struct Case {
        const char* what;
        const char* agent;
        const char* node;
        bool bFound;
        Vector3 world;
    };
    // The boat's turn takes the local (0, 0, 2) to (2, 0, 0), and its own position (1, 0, 0) makes
    // that (3, 0, 0). Without a live agent the local (0, 0, 2) comes back as it is.
    const Case cases[] = {
        {"not attached: the stored transform is the world's", "", "", false, {0, 0, 2}},
        {"an agent that does not exist behaves the same", "Ship", "", false, {0, 0, 2}},
        {"the agent's root node", "Boat", "", true, {3, 0, 0}},
        {"a bone it lacks leaves the root node", "Boat", "Mast", true, {3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LocationInfo info(String(c.agent), *c.node ? Symbol(c.node) : Symbol(), local);
        const Ptr<Node> node = GetLocationNode(info);
        EXPECT_EQ(node.Get(), c.bFound ? boat->GetNode() : nullptr);
        const Vector3 world = GetLocationWorldTransform(info).mTrans;
        EXPECT_NEAR(world.x, c.world.x, 1e-5f);
        EXPECT_NEAR(world.y, c.world.y, 1e-5f);
        EXPECT_NEAR(world.z, c.world.z, 1e-5f);
    }

    const LocationInfo onBoat(String("Boat"), Symbol(), local);
    // onBoat holds the agent's name, so the same value that could resolve before this call finds
    // no node after it.
    Agent::DestroyAgent(boat);
    EXPECT_EQ(GetLocationNode(onBoat).Get(), nullptr) << "an agent that no longer lives";
}

// Both streams, the value alone and as a key of a property set (the way
// scenes and saved games store it).
TEST_F(LocationInfoFixture, RoundTripsThroughBothStreams) {
    const LocationInfo values[] = {
        LocationInfo(),
        LocationInfo(String("Boat"), Symbol("Mast"), Transform(kShortDigits, {1.5f, -2.0f, 1e-3f})),
        LocationInfo(String("a \"quoted\" name"), Symbol(), Transform(Quaternion(), {0, 0, -7})),
    };
    for (const bool bJson : {false, true}) {
        for (const LocationInfo& value : values) {
            SCOPED_TRACE(std::string(bJson ? "JSON, " : "binary, ") + value.mAttachmentAgent.c_str());
            LocationInfo written = value;
            const Bytes bytes = WriteObjectBytes(written, bJson);
            ASSERT_FALSE(bytes.empty());
            // Starts from content that no case uses, so a field the reader skips stays stale and
            // fails ExpectSame. LocationInfo() needs this most: in a fresh object a lost field
            // would look right.
            LocationInfo read(String("stale"), Symbol("stale"), Transform(Quaternion(), {9, 9, 9}));
            EXPECT_EQ(ReadObjectBytes(bytes, read, bJson), eMetaOp_Succeed);
            ExpectSame(read, value);

            PropertySet set;
            set.SetKeyValue(LocationInfoKey(), value);
            const Bytes setBytes = WriteObjectBytes(set, bJson);
            ASSERT_FALSE(setBytes.empty());
            PropertySet readSet;
            EXPECT_EQ(ReadObjectBytes(setBytes, readSet, bJson), eMetaOp_Succeed);
            const LocationInfo* const key = readSet.FindKeyValueAs<LocationInfo>(LocationInfoKey(), 0);
            ASSERT_NE(key, nullptr);
            ExpectSame(*key, value);
        }
    }
}

TEST_F(LocationInfoFixture, ATruncatedValueFailsToRead) {
    LocationInfo written(String("Boat"), Symbol("Mast"), Transform(kTurnY90, {1, 2, 3}));
    Bytes bytes = WriteObjectBytes(written);
    // At least 9 bytes means the cut below leaves 3 or more, so the unsigned subtraction cannot
    // wrap and the input is short, not empty.
    ASSERT_GT(bytes.size(), 8u);
    bytes.resize(bytes.size() - 6);
    LocationInfo read;
    EXPECT_NE(ReadObjectBytes(bytes, read), eMetaOp_Succeed);
}

}  // namespace LocationInfoTest
