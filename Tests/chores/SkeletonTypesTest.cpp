// The skeleton's records by description: an empty skeleton's stored form,
// new joint entries and constraints, the skeleton instance's members, its
// node records (never copied: a copy is a new record) and its copies, which
// own their nodes, their lock on the skeleton and their weak identity.

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/scene/Agent.h"

#include "ChoresAgentFixture.h"
#include "../metastream/MetaStreamFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace SkeletonTypesTest {

using MetaStreamTest::Bytes;

// Makes, copies and destroys records through their MetaClassDescription as well as by plain C++,
// and checks what the result holds. Pose gives a node record a value other than the default in
// each thing ExpectDefault looks at, the reference count aside, so a copy that carried one over
// from its source fails. The instance tests build on the same check: they make a SkeletonInstance
// with Skeleton::CreateInstance, copy it into a raw block and run ExpectDefault on each copied
// node. Whatever is built in a raw block has to be ended by Destroy of the same description, since
// the block is only bytes to the compiler.
class SkeletonRecords : public MetaStreamTest::MetaStreamFixture {};

// The joint array's block: its size (8, counting itself), then the count 0.
TEST_F(SkeletonRecords, AnEmptySkeletonIsABlockHoldingTheCountZero) {
    Skeleton empty;
    const Bytes file = MetaStreamTest::WriteObject(empty);
    // Both values are 32-bit little-endian: 08 00 00 00 is the size, 4 bytes for itself and 4 for
    // the count that follows. FirstSection cuts the rest of the written stream out of the
    // comparison.
    EXPECT_EQ(MetaStreamTest::FirstSection(file), (Bytes{0x08, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SkeletonRecords, NewEntriesAndConstraintsTakeTheirDefaults) {
    MetaClassDescription* const entryType = GetMetaClassDescription<Skeleton::Entry>();
    // New hands back an untyped pointer, so the cast holds only because the description asked is
    // that of Skeleton::Entry.
    auto* const entry = static_cast<Skeleton::Entry*>(entryType->New());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mParentIndex, -1);
    EXPECT_EQ(entry->mMirrorBoneIndex, -1);
    EXPECT_EQ(entry->mBoneLength, 1.0f);
    EXPECT_EQ(entry->mAnimTranslationScale, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(entry->mConstraints.mBoneType, BoneContraints::eBoneType_Ball);
    EXPECT_EQ(entry->mConstraints.mHingeAxis, Vector3(0.0f, 1.0f, 0.0f));
    // The limits are pi as the nearest float. They are compared exactly, so a default worked out
    // in another precision would fail here.
    for (const TRange<float>& range : entry->mConstraints.mAxisRange) {
        EXPECT_EQ(range.min, -3.14159274f);
        EXPECT_EQ(range.max, 3.14159274f);
    }
    // Made by the description's New, so it goes back through the same description's Delete and not
    // through a plain delete.
    entryType->Delete(entry);

    // The runtime-only bone length stays out of the version record.
    std::vector<std::string> stored;
    // This walks the version record and not the description's own members, because the record
    // lists what a stored file holds.
    for (const SerializedVersionInfo::MemberDesc& member : GetSerializedVersionInfo(entryType)->mMembers)
        stored.push_back(member.mName.c_str());
    // The count pins the stored form: a member that starts or stops being stored changes it, even
    // when its name is not looked up here.
    EXPECT_EQ(stored.size(), 14u);
    EXPECT_EQ(std::find(stored.begin(), stored.end(), "mBoneLength"), stored.end());

    // The bone type's names, newest first.
    const MetaMemberDescription* const boneType =
        GetMetaClassDescription<BoneContraints>()->FindMember("mBoneType");
    ASSERT_NE(boneType, nullptr);
    // Masking and comparing with the whole flag asks for each of its bits, where a plain test for
    // non-zero would pass on one of several.
    EXPECT_EQ(boneType->mFlags & MemberFlag_EnumIntType, uint32_t(MemberFlag_EnumIntType));
    std::vector<std::pair<std::string, int32_t>> names;
    for (const MetaEnumDescription* name = boneType->GetEnumDescriptions(); name; name = name->mpNext)
        names.emplace_back(name->mpEnumName, name->mEnumIntValue);
    // The names hang on a linked list read from its head, so this comparison fixes their order as
    // well as their values.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, int32_t>>{{"eBoneType_Ball", 1}, {"eBoneType_Hinge", 0}}));
}

// Each description's members, in stored order, with their types.
TEST(SkeletonInstanceDescription, ListsItsMembersAndTheirNodes) {
    // Descriptions are compared by address, so a member must use the very description
    // GetMetaClassDescription returns. SklNodeData lists its node alone: the record's mParentIndex
    // is a plain field that the description does not know of.
    const struct {
        MetaClassDescription* type;
        std::vector<std::pair<const char*, MetaClassDescription*>> members;
    } cases[] = {
        {GetMetaClassDescription<SkeletonInstance>(),
         {{"mpAgent", GetSharedPtrDescription()},
          {"mhSkeleton", GetMetaClassDescription<HandleLock<Skeleton>>()},
          {"mNodes", GetMetaClassDescription<DCArray<SklNodeData>>()}}},
        {GetMetaClassDescription<SklNodeData>(), {{"mNode", GetMetaClassDescription<Node>()}}},
        {GetMetaClassDescription<Node>(),
         {{"mName", GetMetaClassDescription<Symbol>()},
          {"mFlags", GetMetaClassDescription<uint32_t>()},
          {"mLocalXform", GetMetaClassDescription<Transform>()},
          {"mGlobalXform", GetMetaClassDescription<Transform>()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type->mpTypeInfoName);
        size_t index = 0;
        for (const MetaMemberDescription* member = c.type->mpFirstMember; member; member = member->mpNextMember) {
            // Stops before the table is read past its end. With one member expected, a second one
            // fails here at index 1; a member too few gets through and is caught by the count
            // after the loop.
            ASSERT_LT(index, c.members.size());
            EXPECT_STREQ(member->mpName, c.members[index].first);
            EXPECT_EQ(member->mpMemberDesc, c.members[index].second);
            EXPECT_EQ(member->mFlags, 0u);
            ++index;
        }
        EXPECT_EQ(index, c.members.size());
    }
    // The agent is never stored; a node is made only by its owner.
    EXPECT_TRUE(GetSharedPtrDescription()->HasFlags(MetaFlag_NotSerialized));
    EXPECT_EQ(GetMetaClassDescription<Node>()->New(), nullptr);
}

// ---- Node records ----------------------------------------------------------------------------

// A record whose node has a name, a place, a parent and an attached object.
void Pose(SklNodeData& record, Node& parent, const char* name) {
    record.mNode.SetName(Symbol(name));
    record.mNode.SetLocalPosition({1.0f, 2.0f, 3.0f});
    record.mNode.Attach(&parent, false);
    record.mNode.AddObjData(GetMetaClassDescription<Skeleton::Entry>()->New(), Symbol(name),
                            GetMetaClassDescription<Skeleton::Entry>());
    // A marker that differs from the default -1. It has no link to the parent node attached above.
    record.mParentIndex = 4;
}

void ExpectDefault(SklNodeData& record) {
    EXPECT_EQ(record.mNode.GetName(), Symbol());
    EXPECT_EQ(record.mNode.GetParent(), nullptr);
    EXPECT_EQ(record.mNode.GetObjDataCount(), 0u);
    EXPECT_EQ(record.mNode.GetLocalTransform().mTrans, Vector3());
    // The one reference is the record's hold on the node inside it. Were it 0, a Ptr taken and let
    // go would bring the count back to zero while the node is still part of its record.
    EXPECT_EQ(record.mNode.GetRefCount(), 1);
    EXPECT_EQ(record.mParentIndex, -1);
}

// Copies by the array's copy, by its growth and by the description's copy
// all give records at their defaults, each holding its own node once; the
// posed records keep what they held.
TEST(SklNodeRecords, CopiesAndGrowthGiveDefaultRecords) {
    Node parent;
    // The parent is a local variable, so the test holds a reference of its own; a Ptr to it that
    // comes and goes cannot then take the count to zero.
    parent.ModifyRefCount(1);
    DCArray<SklNodeData> posed;
    ASSERT_TRUE(posed.DoSetNumElements(3));
    for (int32_t i = 0; i < 3; ++i)
        Pose(posed[i], parent, "bone");

    {
        SCOPED_TRACE("array copy");
        DCArray<SklNodeData> copy(posed);
        ASSERT_EQ(copy.GetSize(), 3);
        for (SklNodeData& record : copy)
            ExpectDefault(record);
    }
    {
        SCOPED_TRACE("growth");
        DCArray<SklNodeData> growing;
        ASSERT_TRUE(growing.DoSetNumElements(1));
        Pose(growing[0], parent, "kept");
        // Asking for more than the present capacity makes the array move its elements to new
        // storage. The record named "kept" therefore comes out at its defaults, as from a copy:
        // posed records do not survive growth, so an array of them must have its size before they
        // are filled.
        ASSERT_TRUE(growing.Resize(growing.GetCapacity() + 8));
        ExpectDefault(growing[0]);
    }
    {
        SCOPED_TRACE("description copy");
        // Raw bytes with the record's alignment: CopyConstruct builds into memory that holds no
        // object yet, so no default constructor may have run there first.
        alignas(SklNodeData) unsigned char block[sizeof(SklNodeData)];
        MetaClassDescription* const type = GetMetaClassDescription<SklNodeData>();
        type->CopyConstruct(block, &posed[1]);
        auto* const copy = reinterpret_cast<SklNodeData*>(block);
        ExpectDefault(*copy);
        // Another holder's reference taken and let go leaves the node alive.
        {
            const Ptr<Node> holder(&copy->mNode);
            EXPECT_EQ(copy->mNode.GetRefCount(), 2);
        }
        EXPECT_EQ(copy->mNode.GetRefCount(), 1);
        // Ends the object without freeing memory; the block belongs to the stack frame and has no
        // destructor of its own to call.
        type->Destroy(copy);
    }
    // Looked at after the three kinds of copy, so one that took the parent or the attached object
    // away from its source would show here.
    for (SklNodeData& record : posed) {
        EXPECT_EQ(record.mNode.GetName(), Symbol("bone"));
        EXPECT_EQ(record.mNode.GetParent(), &parent);
        EXPECT_EQ(record.mNode.GetObjDataCount(), 1u);
    }
    // Records going take their nodes off the parent.
    posed.Truncate(0);
    // The parent having no child left also speaks for the copies and the grown array above, whose
    // records were gone before this point.
    EXPECT_EQ(parent.GetFirstChild(), nullptr);
}

// ---- Instances -------------------------------------------------------------------------------

class SkeletonInstanceCopies : public ChoresAgentFixture {};

TEST_F(SkeletonInstanceCopies, ACopyOwnsItsNodesLockAndWeakIdentity) {
    Agent& agent = MakeAgent("rigged");
    // Joint 0 is the root, and the head and the hand both name it as parent, so the tree branches
    // and is not a single chain.
    const Handle<Skeleton> skeleton =
        HoldSkeleton("rigged.skl", {{Symbol("hip"), -1, Transform(Quaternion(), {0, 1, 0})},
                                    {Symbol("head"), 0, Transform(Quaternion(), {0, 0.5f, 0})},
                                    {Symbol("hand"), 0, Transform(Quaternion(), {0.5f, 0, 0})}});
    SkeletonInstance* const source = Skeleton::CreateInstance(&agent, *agent.GetNode(), skeleton);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->GetBoneCount(), 3u);
    HandleObjectInfo* const record = skeleton.GetHandleObjectInfo();
    // Read once the source exists, so its own lock is already counted and the checks below see
    // only what the copy adds and gives back.
    const int32_t locks = record->GetLockCount();
    // Taken before the copy, so the source already has a weak slot that a plain copy of its
    // members would share.
    const WeakPtr<SkeletonInstance> weakSource(source);

    MetaClassDescription* const type = GetMetaClassDescription<SkeletonInstance>();
    alignas(SkeletonInstance) unsigned char block[sizeof(SkeletonInstance)];
    type->CopyConstruct(block, source);
    auto* const copy = reinterpret_cast<SkeletonInstance*>(block);

    EXPECT_EQ(record->GetLockCount(), locks + 1);
    EXPECT_EQ(copy->GetSkeleton().GetHandleObjectInfo(), record);
    EXPECT_EQ(copy->GetAgent(), &agent);
    ASSERT_EQ(copy->GetBoneCount(), 3u);
    for (uint32_t joint = 0; joint < 3; ++joint) {
        SCOPED_TRACE(joint);
        ExpectDefault(copy->GetNodeData(joint));
        EXPECT_NE(&copy->GetNodeData(joint).mNode, &source->GetNodeData(joint).mNode);
    }
    // Nobody follows the copy yet; weak references to the source stay with it.
    EXPECT_EQ(copy->GetWeakPointerSlot(), nullptr);
    EXPECT_NE(source->GetWeakPointerSlot(), nullptr);
    EXPECT_EQ(weakSource.Get(), source);

    type->Destroy(copy);
    EXPECT_EQ(record->GetLockCount(), locks);
    EXPECT_EQ(weakSource.Get(), source);
    EXPECT_EQ(source->GetBoneNames(), (std::vector<Symbol>{Symbol("hip"), Symbol("head"), Symbol("hand")}));
    // The head's node still hangs under the hip's after the copy is gone, so destroying the copy
    // left the source's tree alone.
    EXPECT_EQ(source->GetNodeData(1).mNode.GetParent(), &source->GetNodeData(0).mNode);
}

// Operation 62 adds the worn skeleton's record, and nothing without one;
// both answer 1.
TEST_F(SkeletonInstanceCopies, CollectsTheSkeletonItWears) {
    const Handle<Skeleton> skeleton = HoldSkeleton("worn.skl", {{Symbol("hip"), -1, Transform()}});
    Agent& wearer = MakeAgent("wearer");
    Agent& unworn = MakeAgent("bare");
    SkeletonInstance* const worn = Skeleton::CreateInstance(&wearer, *wearer.GetNode(), skeleton);
    // An empty handle still gives an instance; it simply wears no skeleton, which is the case that
    // collects nothing.
    SkeletonInstance* const bare = Skeleton::CreateInstance(&unworn, *unworn.GetNode(), Handle<Skeleton>());
    ASSERT_NE(worn, nullptr);
    ASSERT_NE(bare, nullptr);
    const struct {
        SkeletonInstance* instance;
        size_t collected;
    } cases[] = {{worn, 1}, {bare, 0}};
    for (const auto& c : cases) {
        MetaCollectResourcesRecord collector;
        EXPECT_EQ(PerformMetaOperation(c.instance, GetMetaClassDescription<SkeletonInstance>(), nullptr,
                                       eMetaOpCollectResources, MetaOperation_ReturnFailure, &collector),
                  eMetaOp_Succeed);
        // Has to stop the test on a mismatch, since the next check dereferences begin().
        ASSERT_EQ(collector.mInfos.size(), c.collected);
        if (c.collected)
            EXPECT_EQ(*collector.mInfos.begin(), skeleton.GetHandleObjectInfo());
    }
}

} // namespace SkeletonTypesTest
