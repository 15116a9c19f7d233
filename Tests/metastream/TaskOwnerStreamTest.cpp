// Task owners through both meta streams: the task identifier is the one
// stored member.

#include "GameEngine/meta/TaskOwner.h"

#include "MetaStreamJSONTestSupport.h"
#include "MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace MetaStreamTest;

// Follows one identifier through assignment, JSON and the binary stream, each time into a fresh
// owner that starts at zero, so a value that was not carried over shows.
TEST(TaskOwnerStream, StartsAtZeroAndSerialisesItsTaskId) {
    TaskOwner owner;
    EXPECT_EQ(owner.mTaskID, 0u);
    EXPECT_FALSE(owner.IsTaskQuery());
    MetaClassDescription* const description = owner.GetTaskOwnerDescription();
    EXPECT_EQ(description, GetMetaClassDescription<TaskOwner>());
    EXPECT_STREQ(description->mpTypeInfoName, "class TaskOwner");
    ASSERT_NE(description->FindMember("mTaskID"), nullptr);
    // Compared as a whole and not as a bit test: no other flag may be set.
    EXPECT_EQ(description->FindMember("mTaskID")->mFlags, uint32_t(MemberFlag_Tagged));
    EXPECT_NE(description->GetOperation(eMetaOpFour), nullptr);

    // 2712847316 in decimal, above the largest int32_t, so a path that treats the identifier as
    // signed would show.
    owner.mTaskID = 0xA1B2C3D4u;
    TaskOwner copy;
    copy = owner;
    EXPECT_EQ(copy.mTaskID, 0xA1B2C3D4u);

    const std::string json = WriteJSON(owner);
    EXPECT_NE(json.find(Member("mTaskID")), std::string::npos) << json;
    TaskOwner readJson;
    ASSERT_EQ(ReadJSON(json, readJson), eMetaOp_Succeed);
    EXPECT_EQ(readJson.mTaskID, 0xA1B2C3D4u);

    TaskOwner readBinary;
    ASSERT_EQ(ReadObject(WriteObject(owner), readBinary), eMetaOp_Succeed);
    EXPECT_EQ(readBinary.mTaskID, 0xA1B2C3D4u);
}

} // namespace
