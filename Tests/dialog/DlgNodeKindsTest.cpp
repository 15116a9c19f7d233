// The node kinds, children and child sets as their descriptions make, copy,
// cast and destroy them. Type numbers are the ones dialogs store.

#include "GameEngine/dialog/DlgNodeInstanceSequence.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Makes the next engine-heap allocation fail.
struct HeapFailureScope {
    // One refusal is armed for the lifetime of the scope, so whatever allocates first inside the
    // braces is the call that fails.
    HeapFailureScope() { Win32::InjectHeapFailures(1); }
    // Disarming here also covers a refusal that was never used up and an ASSERT that returns
    // early, so it cannot leak into the next check.
    ~HeapFailureScope() { Win32::InjectHeapFailures(0); }
};

// A copy in a block of the class's own size, made from a live object.
void* CopyThrough(MetaClassDescription* description, const void* source) {
    // New hands back a constructed object, not raw memory. A null goes straight back to the
    // caller, which asserts on it.
    void* const block = description->New();
    if (block) {
        // Ends the default object but keeps its block, because the copy is constructed in the same
        // storage. Leaving this out would construct over a live object, and Delete would give the
        // block away.
        description->Destroy(block);
        description->CopyConstruct(block, source);
    }
    return block;
}

// Every operation gets a null target, so the live object is only an offered copy source and may
// itself be null, as the element record test passes it.
void ExpectNullAddressesDoNothing(MetaClassDescription* description, const void* live) {
    const MetaObjectOperations* const ops = description->mpObjectOperations;
    EXPECT_EQ(ops->mpConstruct(nullptr), nullptr);
    ops->mpCopyConstruct(nullptr, live);
    ops->mpDelete(nullptr);
    // The cast operation is optional in the table, so a description without one skips this part.
    if (ops->mpCastToConcreteObject) {
        void* object = nullptr;
        MetaClassDescription* concrete = nullptr;
        ops->mpCastToConcreteObject(&object, &concrete);
        // With a null object there is nothing to ask for a class, so the output keeps the null it
        // was given.
        EXPECT_EQ(concrete, nullptr);
    }
}

template <class Kind>
void ExpectNodeKind(int32_t type) {
    // All kinds share the lines below, so the trace names the kind a failure belongs to. An ASSERT
    // leaves only this helper, and the calling test goes on with the next kind.
    SCOPED_TRACE(TypeName<Kind>::Get());
    MetaClassDescription* const description = GetMetaClassDescription<Kind>();
    // Comparing against the whole mask demands every bit of it; a plain non-zero test would pass
    // with only some of them set.
    EXPECT_EQ(description->mFlags & kDlgDescriptionFlags, kDlgDescriptionFlags);
    bool hasNodeBase = false;
    // Walks the linked member list to its null end and compares names by content, not by pointer.
    for (const MetaMemberDescription* m = description->mpFirstMember; m; m = m->mpNextMember)
        hasNodeBase |= std::string(m->mpName) == "Baseclass_DlgNode";
    EXPECT_TRUE(hasNodeBase);
    EXPECT_TRUE(description->IsDerivedFrom(GetMetaClassDescription<DlgNode>()));

    auto* const source = static_cast<Kind*>(description->New());
    ASSERT_NE(source, nullptr);
    // The defaults are checked before anything is written, which also shows that the values set
    // next differ from them.
    EXPECT_EQ(source->GetType(), type);
    EXPECT_EQ(source->mName, Symbol());
    EXPECT_EQ(source->mChainContextTypeID, int32_t(DlgNode::eChainContextUnspecified));
    // Each value here is unlike the default, so a copy that was merely default-constructed would
    // fail the comparisons below.
    source->mName = Symbol("harbour gate");
    source->mFlags.mFlags = 0x4;
    source->mChainContextTypeID = 2;
    source->mDlgObjID.mID = Symbol("node 9");

    auto* const copy = static_cast<Kind*>(CopyThrough(description, source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), type);
    EXPECT_EQ(copy->mName, Symbol("harbour gate"));
    EXPECT_EQ(copy->mFlags.mFlags, 0x4u);
    EXPECT_EQ(copy->mChainContextTypeID, 2);
    EXPECT_EQ(copy->mDlgObjID.mID, Symbol("node 9"));

    // Held through the node base, through either description, it is its kind.
    for (MetaClassDescription* const through : {GetMetaClassDescription<DlgNode>(), description}) {
        // The address must match the description it goes with: the node base address for DlgNode,
        // the full object's address for the kind. Converting to void* directly from the kind in
        // both cases would hide any offset between the two.
        void* object = through == description ? static_cast<void*>(copy) : static_cast<DlgNode*>(copy);
        MetaClassDescription* concrete = nullptr;
        through->CastToConcreteObject(&object, &concrete);
        EXPECT_EQ(concrete, description);
        // The cast rewrites the object pointer as well, so it must come out as the address of the
        // complete object.
        EXPECT_EQ(object, static_cast<void*>(copy));
    }
    ExpectNullAddressesDoNothing(description, source);
    description->Delete(copy);
    description->Delete(source);
}

// Children of the set's class are taken over and copied as their own class;
// a child of another class is refused.
template <class Set, class Child, class Other>
void ExpectChildSet(int32_t childType) {
    SCOPED_TRACE(TypeName<Set>::Get());
    MetaClassDescription* const description = GetMetaClassDescription<Set>();
    MetaClassDescription* const childDescription = GetMetaClassDescription<Child>();
    // The set itself must carry none of the mask's bits, while its children carry all of them.
    EXPECT_EQ(description->mFlags & kDlgDescriptionFlags, 0u);
    EXPECT_EQ(childDescription->mFlags & kDlgDescriptionFlags, kDlgDescriptionFlags);

    auto* const source = static_cast<Set*>(description->New());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetNumChildren(), 0);
    EXPECT_EQ(source->GetChildClassDescription(), childDescription);
    for (const char* name : {"first", "second"}) {
        auto* const child = static_cast<Child*>(childDescription->New());
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetType(), childType);
        child->mName = Symbol(name);
        child->mDlgObjID.mID = Symbol((std::string("id ") + name).c_str());
        // Once this returns true the set owns the child, so the child is not deleted here.
        EXPECT_TRUE(source->AddChild(child));
    }
    // A refused child stays with the caller, which is why it is deleted by hand below. Had the set
    // kept it, that delete would leave the set with a dangling pointer.
    Other* const stranger = new Other;
    EXPECT_FALSE(source->AddChild(stranger));
    delete stranger;
    EXPECT_FALSE(source->AddChild(nullptr));
    // Two accepted and two refused leaves 2, so the valid indexes are 0 and 1; the one past the
    // end and the negative one both answer null.
    EXPECT_EQ(source->GetNumChildren(), 2);
    EXPECT_EQ(source->GetChild(2), nullptr);
    EXPECT_EQ(source->GetChild(-1), nullptr);

    auto* const copy = static_cast<Set*>(CopyThrough(description, source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMetaClassDescription(), description);
    // Asserted rather than expected, because the loop dereferences both children.
    ASSERT_EQ(copy->GetNumChildren(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const DlgChild* const original = source->GetChild(i);
        const DlgChild* const copied = copy->GetChild(i);
        // Different addresses with equal contents show that children are duplicated, not shared
        // between the sets.
        EXPECT_NE(copied, original);
        EXPECT_EQ(copied->GetMetaClassDescription(), childDescription);
        EXPECT_EQ(copied->mName, original->mName);
        EXPECT_EQ(copied->mDlgObjID.mID, original->mDlgObjID.mID);
        void* object = const_cast<DlgChild*>(copied);
        MetaClassDescription* concrete = nullptr;
        childDescription->CastToConcreteObject(&object, &concrete);
        EXPECT_EQ(concrete, childDescription);
    }
    void* object = static_cast<DlgChildSet*>(copy);
    MetaClassDescription* concrete = nullptr;
    description->CastToConcreteObject(&object, &concrete);
    EXPECT_EQ(concrete, description);
    EXPECT_EQ(object, static_cast<void*>(copy));
    ExpectNullAddressesDoNothing(description, source);
    ExpectNullAddressesDoNothing(childDescription, source->GetChild(0));

    // A child the heap cannot hold is left out of the copy; the rest stay.
    Set* shortCopy = nullptr;
    {
        // The refusal is meant for the first child's copy: the set itself must still come out
        // non-null. The inner braces end the scope before the results are checked.
        const HeapFailureScope failure;
        shortCopy = new Set(*source);
    }
    ASSERT_NE(shortCopy, nullptr);
    ASSERT_EQ(shortCopy->GetNumChildren(), 1);
    // The survivor moves up: "first" is lost, so "second" sits at index 0 and no empty slot
    // remains.
    EXPECT_EQ(shortCopy->GetChild(0)->mName, Symbol("second"));
    delete shortCopy;

    // Deleting a set deletes its children (the leak check sees any left).
    description->Delete(copy);
    // The copies were deleted with their children still inside; this set is emptied first, so both
    // ways of releasing children are exercised.
    source->Clear();
    EXPECT_EQ(source->GetNumChildren(), 0);
    description->Delete(source);
}

TEST(DlgNodeKinds, EachKindIsMadeCopiedAndCastAsItself) {
    ExpectNodeKind<DlgNodeChoices>(1);
    ExpectNodeKind<DlgNodeConditional>(2);
    ExpectNodeKind<DlgNodeChore>(3);
    ExpectNodeKind<DlgNodeExchange>(4);
    ExpectNodeKind<DlgNodeExit>(5);
    ExpectNodeKind<DlgNodeIdle>(6);
    ExpectNodeKind<DlgNodeJump>(7);
    ExpectNodeKind<DlgNodeLogic>(8);
    ExpectNodeKind<DlgNodeScript>(9);
    ExpectNodeKind<DlgNodeSequence>(10);
    ExpectNodeKind<DlgNodeStart>(11);
    ExpectNodeKind<DlgNodeText>(12);
    ExpectNodeKind<DlgNodeWait>(13);
    ExpectNodeKind<DlgNodeNotes>(14);
    ExpectNodeKind<DlgNodeCancelChoices>(15);
    ExpectNodeKind<DlgNodeParallel>(16);
    ExpectNodeKind<DlgNodeMarker>(17);
    ExpectNodeKind<DlgNodeStoryBoard>(18);
}

TEST(DlgNodeKinds, ChildSetsOwnAndCopyChildrenOfTheirClass) {
    // The arguments are the set, the child class it accepts, a child class it must refuse, and the
    // type number its own children report.
    ExpectChildSet<DlgNodeSequence::DlgChildSetElement, DlgNodeSequence::Element, DlgConditionalCase>(103);
    ExpectChildSet<DlgChildSetConditionalCase, DlgConditionalCase, DlgNodeParallel::PElement>(104);
    ExpectChildSet<DlgNodeParallel::DlgChildSetElement, DlgNodeParallel::PElement, DlgNodeSequence::Element>(106);
    ExpectChildSet<DlgChildSetChoice, DlgChoice, DlgChoicesChildPre>(100);
    ExpectChildSet<DlgChildSetChoicesChildPre, DlgChoicesChildPre, DlgChoicesChildPost>(101);
    ExpectChildSet<DlgChildSetChoicesChildPost, DlgChoicesChildPost, DlgChoice>(102);
}

// A node that owns child sets copies them with their children, each set
// keeping its own class.
TEST(DlgNodeKinds, NodesCopyTheirChildSets) {
    MetaClassDescription* const description = GetMetaClassDescription<DlgNodeConditional>();
    auto* const source = static_cast<DlgNodeConditional*>(description->New());
    ASSERT_NE(source, nullptr);
    // Only the first case gets a name, so the copy's order can be told from the name at index 0.
    auto* const first = new DlgConditionalCase;
    first->mName = Symbol("tide is out");
    // From here the source owns the case; the raw pointer is kept only for comparing addresses
    // while the source lives.
    ASSERT_TRUE(source->mCases.AddChild(first));
    ASSERT_TRUE(source->mCases.AddChild(new DlgConditionalCase));

    auto* const copy = static_cast<DlgNodeConditional*>(CopyThrough(description, source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mCases.GetMetaClassDescription(), GetMetaClassDescription<DlgChildSetConditionalCase>());
    ASSERT_EQ(copy->mCases.GetNumChildren(), 2);
    EXPECT_NE(copy->mCases.GetChild(0), first);
    EXPECT_EQ(copy->mCases.GetChild(0)->mName, Symbol("tide is out"));
    // The source goes first on purpose: the copy must still read its child afterwards, which a
    // shared child would not survive.
    description->Delete(source);
    EXPECT_EQ(copy->mCases.GetChild(0)->mName, Symbol("tide is out"));
    description->Delete(copy);
}

TEST(DlgNodeKinds, NewAnswersNullWhenTheHeapRefuses) {
    for (MetaClassDescription* const description :
         {GetMetaClassDescription<DlgNodeExchange>(), GetMetaClassDescription<DlgNodeSequence::Element>(),
          GetMetaClassDescription<DlgChildSetConditionalCase>()}) {
        SCOPED_TRACE(description->mpTypeInfoName);
        // Made anew in each pass, so every description meets its own refusal instead of only the
        // first one.
        const HeapFailureScope failure;
        EXPECT_EQ(description->New(), nullptr);
    }
}

} // namespace

namespace {

// The element records of running sequence and parallel nodes: a default
// record names no element; copies keep every field; the members are the
// stored form, in order.
TEST(DlgElemInstanceData, DefaultsCopiesAndStoredMembers) {
    using Sequence = DlgNodeInstanceSequence::ElemInstanceData;
    using Parallel = DlgNodeInstanceParallel::ElemInstanceData;
    struct Row {
        MetaClassDescription* description;
        std::vector<std::string> members;
    };
    // The member names are in stored order, and the vector comparison below fails on a missing,
    // extra or reordered member.
    const Row rows[] = {
        {GetMetaClassDescription<Sequence>(), {"mElemID", "miCurNumUsesRemaining"}},
        {GetMetaClassDescription<Parallel>(), {"mElemID"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description->mpTypeInfoName);
        std::vector<std::string> names;
        for (const MetaMemberDescription* m = row.description->mpFirstMember; m; m = m->mpNextMember)
            names.push_back(m->mpName);
        EXPECT_EQ(names, row.members);
        // A null source is enough here because the target is null too.
        ExpectNullAddressesDoNothing(row.description, nullptr);
    }

    auto* const sequence = static_cast<Sequence*>(rows[0].description->New());
    ASSERT_NE(sequence, nullptr);
    EXPECT_TRUE(sequence->mElemID.IsNull());
    EXPECT_EQ(sequence->miCurNumUsesRemaining, 0);
    // Values unlike the defaults, so the copy has to carry both fields over.
    sequence->mElemID.mID = Symbol("element 3");
    sequence->miCurNumUsesRemaining = 2;
    auto* const copy = static_cast<Sequence*>(CopyThrough(rows[0].description, sequence));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mElemID.mID, Symbol("element 3"));
    EXPECT_EQ(copy->miCurNumUsesRemaining, 2);
    rows[0].description->Delete(copy);
    rows[0].description->Delete(sequence);
}

} // namespace
