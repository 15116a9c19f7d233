// What a skeleton derives from its entries for its instances: the table of
// resource groups (which entries each group lists, with what weight) and the
// bind data (rest placements in the skeleton's frame, bone lengths),
// computed once.

#include "GameEngine/animation/values/Skeleton.h"

#include "../../support/MathExpect.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

using Members = std::vector<std::pair<int32_t, float>>;

Skeleton::Entry MakeEntry(const char* name, std::initializer_list<std::pair<const char*, float>> groups) {
    Skeleton::Entry entry;
    entry.mJointName = Symbol(name);
    for (const auto& [group, weight] : groups)
        entry.mResourceGroupMembership[String(group)] = weight;
    return entry;
}

std::map<Symbol, Members> TableOf(const Skeleton& skeleton) {
    std::map<Symbol, Members> table;
    for (const auto& [group, members] : skeleton.GetResourceGroupTable()) {
        for (const Skeleton::GroupMember& member : members)
            table[group].push_back({member.mEntryIndex, member.mWeight});
    }
    return table;
}

// Each group lists its entries in entry order, made on the first entry that
// names it; group names match as Symbols (in any letter case); a rebuild
// starts from nothing.
TEST(SkeletonResourceGroups, EachGroupListsItsEntriesInOrder) {
    Skeleton skeleton;
    for (const Skeleton::Entry& entry : {MakeEntry("hip", {{"AG_Body", 1.0f}}),
                                         MakeEntry("neck", {{"AG_Head", 0.25f}, {"AG_Body", 0.5f}}),
                                         MakeEntry("head", {{"ag_head", 1.0f}}),
                                         MakeEntry("tail", {})})
        skeleton.mEntries.PushBack(entry);
    EXPECT_TRUE(skeleton.GetResourceGroupTable().empty()) << "built on demand";

    skeleton.BuildResourceGroupTable();
    const std::map<Symbol, Members> expected{
        {Symbol("AG_Body"), {{0, 1.0f}, {1, 0.5f}}},
        {Symbol("AG_Head"), {{1, 0.25f}, {2, 1.0f}}},
    };
    EXPECT_EQ(TableOf(skeleton), expected);

    skeleton.mEntries[1].mResourceGroupMembership.clear();
    skeleton.mEntries[2].mResourceGroupMembership.clear();
    skeleton.BuildResourceGroupTable();
    EXPECT_EQ(TableOf(skeleton), (std::map<Symbol, Members>{{Symbol("AG_Body"), {{0, 1.0f}}}}));
}

// Rest placements compose down the parents; a bone's length is that of its
// rest offset. Computed once: later changes to the bones are not taken.
TEST(SkeletonBindData, IsComputedOnceFromTheRestPose) {
    Skeleton skeleton;
    skeleton.mBones = {{Symbol("hip"), -1, Transform(Quaternion(), {0, 1, 0})},
                       {Symbol("arm"), 0, Transform(Quaternion(), {3, 4, 0})},
                       {Symbol("hand"), 1, Transform(Quaternion(), {0, 0, 2})}};
    for (const Skeleton::Bone& bone : skeleton.mBones)
        skeleton.mEntries.PushBack(MakeEntry("", {}))->mJointName = bone.mName;

    skeleton.ComputeBindData();
    const struct {
        int32_t bone;
        float length;
        Vector3 rest;
    } cases[] = {{0, 1.0f, {0, 1, 0}}, {1, 5.0f, {3, 5, 0}}, {2, 2.0f, {3, 5, 2}}};
    const auto expectBindData = [&](const char* when) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << when << ", bone " << c.bone);
            EXPECT_FLOAT_EQ(skeleton.mBones[size_t(c.bone)].mUniformScale, c.length);
            EXPECT_FLOAT_EQ(skeleton.mEntries[c.bone].mBoneLength, c.length);
            MathExpect::ExpectNear(skeleton.mBones[size_t(c.bone)].mRestXform.mTrans, c.rest);
            MathExpect::ExpectNear(skeleton.mEntries[c.bone].mRestXform.mTrans, c.rest);
        }
    };
    expectBindData("first");

    skeleton.mBones[1].mRestTransform.mTrans = {0, 7, 0};
    skeleton.ComputeBindData();
    expectBindData("again");
}

} // namespace
