// The look-at and inverse kinematics objects as their descriptions make,
// copy and destroy them: what a copy shares, takes over and owns.

#include "../../handles/HandleTestSupport.h"
#include "../../metastream/MetaStreamTestSupport.h"

#include "GameEngine/animation/procedural/InverseKinematics.h"
#include "GameEngine/animation/procedural/ProceduralLookAt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

using namespace HandleTest;

namespace {

// Drives the procedural objects through their meta descriptions instead of calling their
// constructors directly. The copy tests follow one path: New gives a block, Destroy ends the
// object in it, mpCopyConstruct builds the copy there, and Delete destroys and frees it.
// Reference, lock and weak-slot state is compared before and after, which shows what a copy shares
// and what it gives back. The remaining tests check default limits, the value that stores nothing,
// and how the inverse kinematics descriptions are laid out.
class ProceduralObjects : public HandleFixture {};

// The limits are not symmetric in the vertical direction: 35 up but 20 down, against 30 to both
// sides.
void ExpectDefaultConstraint(const Procedural_LookAt::Constraint& c) {
    EXPECT_EQ(c.mMaxLeftRight, 30.0f);
    EXPECT_EQ(c.mMinLeftRight, -30.0f);
    EXPECT_EQ(c.mMaxUp, 35.0f);
    EXPECT_EQ(c.mMinUp, -20.0f);
    EXPECT_EQ(c.mLeftRightFixedOffsset, 0.0f);
    EXPECT_EQ(c.mUpDownFixedOffsset, 0.0f);
}

TEST_F(ProceduralObjects, ConstraintsStartFromTheirLimits) {
    MetaClassDescription* const description = GetMetaClassDescription<Procedural_LookAt::Constraint>();
    // Raw storage with the type's alignment, so that mpConstruct is the one thing that puts an
    // object there.
    alignas(Procedural_LookAt::Constraint) unsigned char block[sizeof(Procedural_LookAt::Constraint)];
    // The block is filled with a non-zero pattern first: a field the construction skipped would
    // then read as garbage, where zeroed memory could pass for the two offsets that are expected
    // to be 0.
    std::fill(std::begin(block), std::end(block), 0xAB);
    ASSERT_NE(description->mpObjectOperations->mpConstruct(block), nullptr);
    ExpectDefaultConstraint(*reinterpret_cast<Procedural_LookAt::Constraint*>(block));

    // An element added to a growing array starts from them too.
    DCArray<Procedural_LookAt::Constraint> grown;
    // Two elements are added and the second is checked, so the defaults must hold for an element
    // placed after an existing one.
    ASSERT_NE(grown.AddElement(), nullptr);
    ASSERT_NE(grown.AddElement(), nullptr);
    ExpectDefaultConstraint(grown[1]);
}

// The copy shares the axis chores (one more reference each) and owns an
// equal constraint array.
TEST_F(ProceduralObjects, LookAtCopySharesChoresAndOwnsConstraints) {
    auto* const source = new Procedural_LookAt;
    ASSERT_NE(source, nullptr);
    source->mHostNode = "head";
    source->mTargetAgent = "keeper";
    source->mhXAxisChore.mhChore = Handle<Chore>(Symbol("look_x.chore"));
    source->mhYAxisChore.mhAnim = Handle<Animation>(Symbol("look_y.anm"));
    ASSERT_NE(source->mConstraints.AddElement(), nullptr);
    ASSERT_NE(source->mConstraints.AddElement(), nullptr);
    // Moves one limit off its default of 35, so the later comparison of element 1 fails if the
    // copy merely holds freshly constructed constraints.
    source->mConstraints[1].mMaxUp = 50.0f;
    source->mLookAtComputeStage.mVal = Procedural_LookAt::EnumLookAtComputeStage::eFinalLookAt;
    HandleObjectInfo* const x = source->mhXAxisChore.mhChore.GetHandleObjectInfo();
    HandleObjectInfo* const y = source->mhYAxisChore.mhAnim.GetHandleObjectInfo();
    // Taken once both handles are in place, so the source's own references are already counted.
    // The checks below are relative to this pair: one more each while the copy lives, the same
    // pair again after it is deleted.
    const std::pair<int32_t, int32_t> before(x->GetRefCount(), y->GetRefCount());

    MetaClassDescription* const description = GetMetaClassDescription<Procedural_LookAt>();
    void* const copy = description->New();
    ASSERT_NE(copy, nullptr);
    // New returns a live object, and copy-constructing over it would lose whatever its members
    // hold. Destroy ends that object but keeps the memory, which mpCopyConstruct then fills and
    // Delete(copy) frees at the end.
    description->Destroy(copy);
    description->mpObjectOperations->mpCopyConstruct(copy, source);
    auto* const lookAt = static_cast<Procedural_LookAt*>(copy);
    EXPECT_EQ(std::pair(x->GetRefCount(), y->GetRefCount()), std::pair(before.first + 1, before.second + 1));
    EXPECT_STREQ(lookAt->mHostNode.c_str(), "head");
    EXPECT_STREQ(lookAt->mTargetAgent.c_str(), "keeper");
    ASSERT_EQ(lookAt->mConstraints.GetSize(), 2);
    // Different element addresses show that the copy has its own array; the next check shows that
    // the contents are equal.
    EXPECT_NE(&lookAt->mConstraints[0], &source->mConstraints[0]);
    EXPECT_EQ(lookAt->mConstraints[1], source->mConstraints[1]);
    EXPECT_EQ(lookAt->mLookAtComputeStage.mVal, Procedural_LookAt::EnumLookAtComputeStage::eFinalLookAt);

    // Cast through the description: the object and its own description.
    void* object = copy;
    MetaClassDescription* concrete = nullptr;
    description->mpObjectOperations->mpCastToConcreteObject(&object, &concrete);
    EXPECT_EQ(object, copy);
    EXPECT_EQ(concrete, description);

    // Deleting the copy must release exactly the references it took, leaving the source's handles
    // as they were.
    description->Delete(copy);
    EXPECT_EQ(std::pair(x->GetRefCount(), y->GetRefCount()), before);
    delete source;
}

// A copied value is a new object: the source's weak references stay with
// the source, and the copy's destruction leaves them alone.
TEST_F(ProceduralObjects, CopiedLookAtValueTakesAFreshWeakSlot) {
    auto* const source = new Procedural_LookAt_Value(Symbol("look"));
    ASSERT_NE(source, nullptr);
    WeakPtr<Procedural_LookAt_Value> weak(source);
    // Making the weak pointer gave the source a slot. Without this check the null slot expected of
    // the copy would prove nothing.
    ASSERT_NE(source->GetWeakPointerSlot(), nullptr);

    MetaClassDescription* const description = GetMetaClassDescription<Procedural_LookAt_Value>();
    void* const block = description->New();
    ASSERT_NE(block, nullptr);
    description->Destroy(block);
    description->mpObjectOperations->mpCopyConstruct(block, source);
    auto* const copy = static_cast<Procedural_LookAt_Value*>(block);
    EXPECT_EQ(copy->GetName(), Symbol("look"));
    // A shared slot would tie the weak pointer to two objects, and deleting the copy could then
    // clear a reference to the source, which is still alive.
    EXPECT_EQ(copy->GetWeakPointerSlot(), nullptr);
    description->Delete(block);
    EXPECT_EQ(weak.Get(), source);

    delete source;
    // Once the source itself is gone the weak pointer must read null, so it really was tracking
    // this object.
    EXPECT_EQ(weak.Get(), nullptr);
}

// Computed, never stored: writing gives nothing and reading changes nothing.
TEST_F(ProceduralObjects, LookAtValueStoresNothing) {
    using namespace MetaStreamTest;
    Procedural_LookAt_Value value(Symbol("look"));
    // A flag is set by hand so that a read which reset or overwrote the flags would be noticed.
    value.SetFlags(0x10000);
    EXPECT_TRUE(FirstSection(WriteObject(value)).empty());
    // The stream carries four bytes of 0xFF although the value has nothing to read. Success with
    // name and flags unchanged shows that they are not taken for members.
    ASSERT_EQ(ReadObject(MakeVersion5(ByteWriter().U32(0xFFFFFFFFu).bytes), value), eMetaOp_Succeed);
    EXPECT_EQ(value.GetName(), Symbol("look"));
    EXPECT_EQ(value.GetFlags(), 0x10000u);
}

// A copy takes one more lock on the target animation and gives it back
// when destroyed; the source's embedded animation moves to the copy.
TEST_F(ProceduralObjects, InverseKinematicsCopyLocksTheTargetAndTakesTheAnimation) {
    auto* const source = new InverseKinematics;
    ASSERT_NE(source, nullptr);
    source->mhTargetAnimation = Handle<Animation>(Symbol("reach.anm"));
    source->mAnimation.mName = Symbol("reach");
    source->mAnimation.mLength = 2.0f;
    // One value is put in the embedded animation so that its move can be seen in the counts: 1 in
    // the copy and 0 in the source afterwards.
    ASSERT_NE(source->mAnimation.AddAnimatedValue(std::make_unique<Procedural_LookAt_Value>(Symbol("hand"))),
              nullptr);
    source->mTargetNode = Symbol("hand");
    source->mChainLength = 7;
    source->mbMatchRotation = true;
    HandleObjectInfo* const target = source->mhTargetAnimation.GetHandleObjectInfo();
    ASSERT_NE(target, nullptr);
    // Read after the source has taken its own lock on the target, so the copy accounts for the one
    // extra lock expected below.
    const int32_t locks = target->GetLockCount();

    MetaClassDescription* const description = GetMetaClassDescription<InverseKinematics>();
    void* const block = description->New();
    ASSERT_NE(block, nullptr);
    description->Destroy(block);
    description->mpObjectOperations->mpCopyConstruct(block, source);
    auto* const copy = static_cast<InverseKinematics*>(block);
    EXPECT_EQ(target->GetLockCount(), locks + 1);
    EXPECT_EQ(copy->mAnimation.mName, Symbol("reach"));
    EXPECT_EQ(copy->mAnimation.mLength, 2.0f);
    ASSERT_EQ(copy->mAnimation.GetValueCount(), 1u);
    EXPECT_EQ(copy->mAnimation.GetValue(0)->GetName(), Symbol("hand"));
    // The source gives up its values when copied, even though it is otherwise left intact. Code
    // that copies through this description must not expect the source to animate afterwards.
    EXPECT_EQ(source->mAnimation.GetValueCount(), 0u);
    EXPECT_EQ(copy->mTargetNode, Symbol("hand"));
    EXPECT_EQ(copy->mChainLength, 7);
    EXPECT_TRUE(copy->mbMatchRotation);
    EXPECT_TRUE(copy->GetJointRecords().empty());

    // Held through the base, it is cast to its own kind.
    void* object = static_cast<InverseKinematicsBase*>(copy);
    MetaClassDescription* concrete = nullptr;
    // The cast starts from a base pointer and must rewrite both arguments: the description becomes
    // the concrete one and the pointer goes back to the start of the block, wherever the base lies
    // inside it.
    description->mpObjectOperations->mpCastToConcreteObject(&object, &concrete);
    EXPECT_EQ(concrete, description);
    EXPECT_EQ(object, block);

    description->Delete(block);
    EXPECT_EQ(target->GetLockCount(), locks);
    delete source;
}

// The base is a description for the derived types to build on: it is flagged as not serialized and
// has no mpNew, so an instance cannot be made through it. Both derived descriptions must list it
// as their first member.
TEST_F(ProceduralObjects, InverseKinematicsDescriptions) {
    MetaClassDescription* const base = GetMetaClassDescription<InverseKinematicsBase>();
    EXPECT_NE(base->mFlags & MetaFlag_NotSerialized, 0u);
    EXPECT_EQ(base->mpObjectOperations->mpNew, nullptr);
    for (MetaClassDescription* const description :
         {GetMetaClassDescription<InverseKinematics>(), GetMetaClassDescription<InverseKinematicsAttach>()}) {
        SCOPED_TRACE(description->mpTypeInfoName);
        ASSERT_NE(description->mpFirstMember, nullptr);
        EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_InverseKinematicsBase");
        EXPECT_EQ(description->mpFirstMember->mpMemberDesc, base);
        float weight = 0.0f;
        // The query is made with no object, so the answer has to come from the type alone. The
        // weight starts at 0, which means the 1 must have been written by the operation.
        EXPECT_EQ(PerformMetaOperationDefault(nullptr, description, nullptr, eMetaOpChoreFloatQuery, &weight),
                  eMetaOp_Succeed);
        EXPECT_EQ(weight, 1.0f);
    }
    // The member after the base class. Its description must be that of the lock type, not of a
    // plain handle, in line with the lock count that the copy test observes.
    const MetaMemberDescription* const target =
        GetMetaClassDescription<InverseKinematics>()->mpFirstMember->mpNextMember;
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->mpName, "mhTargetAnimation");
    EXPECT_EQ(target->mpMemberDesc, GetMetaClassDescription<HandleLock<Animation>>());
}

} // namespace
