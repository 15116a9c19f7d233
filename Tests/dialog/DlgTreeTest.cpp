// Dialog trees as data: identifiers and links, the registry of kinds and
// its factories, each kind's defaults and child sets, and the dialog's
// lookups and walks over a small tree built in code.

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/legacy/Note.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// ---- Identifiers and links.

TEST(DlgIdentifiers, NullIsNotEmptyAndOrderIsHighWordFirst) {
    // Two different values mean no object. A default identifier is null, which is the symbol of a
    // reserved string, while Empty has a CRC of zero and does not count as null. Code that tests
    // for one will not catch the other.
    EXPECT_TRUE(DlgObjID().IsNull());
    EXPECT_EQ(DlgObjID(), DlgObjID(Symbol("_*_**_TheEnd_**_*_")));
    EXPECT_FALSE(DlgObjID::Empty().IsNull());
    EXPECT_EQ(DlgObjID::Empty().mID.GetCRC(), 0u);
    EXPECT_TRUE(DlgObjIDOwner().GetID().IsNull());
    EXPECT_TRUE(DlgNodeLink().mDlgObjID.IsNull());
    EXPECT_EQ(DlgNodeLink().mRequiredCCType, 1);
    // The constructor's flag decides the head's own identifier: null for false, Empty for true.
    // The link starts out null in either case.
    EXPECT_TRUE(DlgChainHead(false).mDlgObjID.IsNull());
    const DlgChainHead fresh(true);
    EXPECT_EQ(fresh.mDlgObjID, DlgObjID::Empty());
    EXPECT_TRUE(fresh.mLink.mDlgObjID.IsNull());

    const DlgObjIDLess less;
    // The low word of the smaller value is ffffffff and that of the larger one is 0, so an order
    // that looked at the low word first would turn these two round. The high words, 1 and 2, must
    // decide.
    const DlgObjID high(Symbol::FromCrc(0x0000000200000000ull));
    const DlgObjID lowWordLarger(Symbol::FromCrc(0x00000001ffffffffull));
    EXPECT_TRUE(less(lowWordLarger, high));
    EXPECT_FALSE(less(high, lowWordLarger));
}

// The member pass resets the identifier that the head owns but leaves the link's target alone,
// because that names another object. Renewing a link in the same way would cut the head off from
// its first node.
TEST(DlgIdentifiers, RenewalEmptiesOwnersButNotWhereLinksPoint) {
    DlgChainHead head(false);
    head.mDlgObjID = DlgObjID(Symbol("head"));
    head.SetLink(DlgObjID(Symbol("first node")));
    // A value other than the default 1, so that the last check can tell a kept type from a reset
    // one: ClearLink nulls the target and leaves the required type.
    head.mLink.mRequiredCCType = 2;
    EXPECT_EQ(PerformMetaOperation(&head, GetMetaClassDescription<DlgChainHead>(), nullptr, eMetaOpDialogMemberPass,
                                   MetaOperation_DialogMemberPass, nullptr),
              eMetaOp_Succeed);
    EXPECT_EQ(head.mDlgObjID, DlgObjID::Empty());
    EXPECT_EQ(head.mLink.mDlgObjID, DlgObjID(Symbol("first node")));
    head.ClearLink();
    EXPECT_TRUE(head.mLink.mDlgObjID.IsNull());
    EXPECT_EQ(head.mLink.mRequiredCCType, 2);
}

// ---- The registry and the factories.

class DlgRegistry : public ::testing::Test {
protected:
    // The lists of class records are global, so each test fills them and TearDown empties them
    // again. Without the clearing, the exact list sizes and positions checked below would depend
    // on which tests ran before.
    void SetUp() override {
        RegisterDlgNodeClasses();
        RegisterDlgChildClasses();
    }
    void TearDown() override {
        ClearDlgNodeClassInfos();
        ClearDlgChildClassInfos();
    }
};

TEST_F(DlgRegistry, EveryKindIsMadeWithItsNumberFlagsAndChainContext) {
    // The rows stand in registration order, which is not the order of the numbers: Cancel Choices
    // comes first with 15 and Choices second with 1. A new kind needs a row at its place in the
    // list, not at the end by habit.
    const struct {
        const char* name;
        int32_t type;
        uint32_t flags;
        int32_t chainContext;
    } kinds[] = {
        {"Cancel Choices", 15, 0x01, 2}, {"Choices", 1, 0x61, 2},   {"Conditional", 2, 0x62, 1},
        {"Chore", 3, 0x01, 2},           {"Exchange", 4, 0x51, 2},  {"Exit", 5, 0x01, 2},
        {"Idle", 6, 0x01, 2},            {"Jump", 7, 0x02, 1},      {"Logic", 8, 0x01, 2},
        {"Notes", 14, 0x48, 1},          {"Marker", 17, 0x01, 2},   {"Script", 9, 0x01, 2},
        {"Sequence", 10, 0x62, 1},       {"Parallel", 16, 0x62, 1}, {"Start", 11, 0x42, 1},
        {"Text", 12, 0x54, 3},           {"Wait", 13, 0x01, 2},     {"StoryBoard", 18, 0x08, 1},
    };
    const std::vector<DlgNodeClassInfo*>& list = GetDlgNodeClassInfos();
    // Has to be an ASSERT, since the loop indexes the list by the table's positions and would run
    // past the end of a shorter list.
    ASSERT_EQ(list.size(), std::size(kinds));
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(kinds[i].name);
        const DlgNodeClassInfo* const info = list[i];
        EXPECT_EQ(info->mName, Symbol(kinds[i].name)) << "list order";
        EXPECT_EQ(info->mType, kinds[i].type);
        EXPECT_EQ(info->mClassFlags.mFlags, kinds[i].flags);
        // Both lookups must return the same record as the list, compared by address, so that a
        // kind has one record however it is found.
        EXPECT_EQ(FindDlgNodeClassInfoByName(Symbol(kinds[i].name)), info);
        EXPECT_EQ(FindDlgNodeClassInfoByType(kinds[i].type), info);
        ASSERT_NE(info->mpPrototype, nullptr);
        // The prototype is an object of the kind itself and leads back to its own record, which
        // ties the record to the right class and not just to the right number.
        EXPECT_EQ(info->mpPrototype->GetClassInfo(), info);

        // The factory hands over a new node that the caller must delete, hence the unique_ptr.
        std::unique_ptr<DlgNode> node(CreateDlgNode(kinds[i].type));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetType(), kinds[i].type);
        EXPECT_EQ(node->GetClassInfo(), info);
        EXPECT_EQ(node->mChainContextTypeID, kinds[i].chainContext);
        // A node's links in both directions start with the context type of the node itself. For
        // Text that is 3 on the node, on mPrev and on mNext.
        EXPECT_EQ(node->mPrev.mRequiredCCType, kinds[i].chainContext);
        EXPECT_EQ(node->mNext.mRequiredCCType, kinds[i].chainContext);
        EXPECT_TRUE(node->mPrev.mDlgObjID.IsNull());
        EXPECT_EQ(node->GetMetaClassDescription(), node->GetTaskOwnerDescription());
    }
    // One number below the lowest kind, one above the highest, 18, and 105, which belongs to the
    // folder child and is no node kind.
    for (const int32_t missing : {0, 19, 105})
        EXPECT_EQ(FindDlgNodeClassInfoByType(missing), nullptr) << missing;
    // An unknown number gives null and not some default node, so callers have to check the result.
    EXPECT_EQ(CreateDlgNode(19), nullptr);
}

TEST_F(DlgRegistry, ChildClassesAndTheFolderChildThatIsNeverRegistered) {
    // The parent numbers are node kinds from the table above: 1 Choices, 2 Conditional, 10
    // Sequence, 16 Parallel. Position matters here too, as the list is compared in order. Element
    // and PElement share a label, so a label does not identify a child class.
    const struct {
        int32_t type;
        const char* name;
        int32_t parent;
        const char* label;
    } children[] = {
        {100, "Choice", 1, "Choice:"},  {101, "Pre-Choice", 1, "Pre Choice:"}, {102, "Post-Choice", 1, "Post Choice:"},
        {104, "Case", 2, "Case:"},      {103, "Element", 10, "Element:"},       {106, "PElement", 16, "Element:"},
    };
    ASSERT_EQ(GetDlgChildClassInfos().size(), std::size(children));
    for (size_t i = 0; i < std::size(children); ++i) {
        SCOPED_TRACE(children[i].name);
        DlgChildClassInfo* const info = FindDlgChildClassInfoByType(children[i].type);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(GetDlgChildClassInfos()[i], info) << "list order";
        EXPECT_EQ(info->mName, Symbol(children[i].name));
        EXPECT_EQ(info->mParentNodeType, children[i].parent);
        ASSERT_NE(info->mpPrototype, nullptr);
        EXPECT_EQ(std::string(info->mpPrototype->GetLabelPrefix().c_str()), children[i].label);
    }
    EXPECT_EQ(FindDlgChildClassInfoByType(105), nullptr);
    // The folder child reports 105 as its own type while its class record holds type 0, so the
    // record's type can't be used to recognise it.
    const DlgFolderChild folderChild;
    EXPECT_EQ(folderChild.GetType(), 105);
    EXPECT_EQ(folderChild.GetClassInfo()->mType, 0);
    EXPECT_EQ(std::string(folderChild.GetLabelPrefix().c_str()), "Chain:");
}

TEST(DlgRegistryLifetime, RecordsOutliveTheListsAndTheCacheKeepsItsHits) {
    RegisterDlgNodeClasses();
    RegisterDlgChildClasses();
    // The first lookup by type puts the record in the cache, so it has to happen before the lists
    // are cleared. Without it, the lookup after the clearing would have nothing to hit.
    DlgNodeClassInfo* const choices = FindDlgNodeClassInfoByType(1);
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(FindDlgNodeClassInfoByType(1), choices);
    ClearDlgNodeClassInfos();
    ClearDlgChildClassInfos();
    EXPECT_TRUE(GetDlgNodeClassInfos().empty());
    // The lookup by name finds nothing once the list is empty, while the lookup by type still
    // answers. The two can therefore disagree after a clear, and a non-null answer by type does
    // not prove that the kind is still registered.
    EXPECT_EQ(FindDlgNodeClassInfoByName(Symbol("Choices")), nullptr);
    EXPECT_EQ(FindDlgNodeClassInfoByType(1), choices) << "from the cache";
    // The node reaches its record directly, without the list, so nodes made after the clearing
    // still know their type and flags.
    const DlgNodeText text;
    EXPECT_EQ(text.GetClassInfo()->mType, 12);
    EXPECT_EQ(text.GetClassInfo()->mClassFlags.mFlags, 0x54u);
}

// ---- Kinds as data.

TEST(DlgKinds, DefaultsOfTheKinds) {
    const DlgNodeExchange exchange;
    EXPECT_EQ(exchange.mPriority, 9900.0f);
    EXPECT_EQ(exchange.mFlags.mFlags & 0x3u, 0u);
    // The Find form only looks and returns null when there is no collection. The Get form, used in
    // the exchange tests below, creates one, so checking defaults with it would change the node.
    EXPECT_EQ(exchange.FindNoteCollection(), nullptr);
    EXPECT_EQ(exchange.mEntries.GetSize(), 0);
    const DlgNodeIdle idle;
    EXPECT_EQ(idle.mTransitionTimeOverride, 0.25f);
    EXPECT_EQ(idle.mTransitionStyleOverride, 4);
    EXPECT_EQ(idle.mIdleSlot, 1);
    EXPECT_EQ(idle.GetIdleGroupName(), Symbol());
    const DlgNodeChore chore;
    EXPECT_EQ(chore.mPriority, 100);
    const DlgNodeCancelChoices cancel;
    EXPECT_EQ(cancel.mCancelGroup, 1);
    const DlgNodeJump jump;
    EXPECT_EQ(jump.mJumpTargetClass, DlgNodeJump::eToName);
    EXPECT_EQ(jump.mJumpBehavior, DlgNodeJump::eJumpAndExecute);
    EXPECT_EQ(jump.mVisibilityBehavior, DlgNodeJump::eIgnoreVisibility);
    EXPECT_TRUE(jump.mJumpToLink.mDlgObjID.IsNull());
    const DlgNodeSequence sequence;
    EXPECT_EQ(sequence.mPlaybackMode, DlgNodeSequence::eSequential);
    EXPECT_EQ(sequence.mLifetimeMode, DlgNodeSequence::eSingleSequenceRepeatFinal);
    const DlgNodeSequence::Element element;
    EXPECT_EQ(element.mRepeat, DlgNodeSequence::Element::eOne);
    EXPECT_EQ(element.mPlayPosition, DlgNodeSequence::Element::eUnspecified);
    EXPECT_TRUE(element.mDlgObjID.IsNull());
    EXPECT_TRUE(element.mLink.mDlgObjID.IsNull());

    // The default is one value shared by all script nodes and read while a node is being
    // constructed, so a new node is made after each change. It ends at false so that scripts made
    // by later tests don't come out blocking.
    DlgNodeScript::BlockingDefault() = true;
    EXPECT_TRUE(DlgNodeScript().mbBlocking);
    DlgNodeScript::BlockingDefault() = false;
    EXPECT_FALSE(DlgNodeScript().mbBlocking);
}

TEST(DlgKinds, ChildSetsInTheirOrderAndThePreAndPostChoice) {
    DlgNodeChoices choices;
    // The vector already holds one entry. The result, 4, is therefore the size of the vector
    // afterwards and not the number of sets added, which is 3; a caller that passes a filled
    // vector must not take it for the node's own count.
    std::vector<DlgChildSet*> sets{nullptr};
    EXPECT_EQ(choices.GetChildSets(sets), 4) << "appended to what was there";
    EXPECT_EQ(sets[1], &choices.mPreChoice);
    EXPECT_EQ(sets[2], &choices.mChoices);
    EXPECT_EQ(sets[3], &choices.mPostChoice);
    EXPECT_EQ(choices.GetMainChildSet(), &choices.mChoices);
    EXPECT_EQ(choices.GetPreChoice(), nullptr);
    EXPECT_EQ(choices.GetPostChoice(), nullptr);
    // The set takes over a child that it accepts, so nothing here deletes one. It also accepts a
    // second pre-choice, and GetPreChoice goes on returning the first.
    auto* const first = new DlgChoicesChildPre;
    ASSERT_TRUE(choices.mPreChoice.AddChild(first));
    ASSERT_TRUE(choices.mPreChoice.AddChild(new DlgChoicesChildPre));
    EXPECT_EQ(choices.GetPreChoice(), first);
    EXPECT_EQ(choices.GetChildSetForChildClass(GetMetaClassDescription<DlgChoicesChildPre>()), &choices.mPreChoice);
    EXPECT_TRUE(choices.HasChildren());

    const DlgNodeExit exit;
    std::vector<DlgChildSet*> none;
    EXPECT_EQ(exit.GetChildSets(none), 0);
    EXPECT_EQ(exit.GetMainChildSet(), nullptr);
    // Both outputs start with values that a miss must not leave behind. A failed search resets the
    // name to the empty symbol and the index to -1, so callers never see the result of an earlier
    // search.
    Symbol setName("stale");
    int32_t index = 7;
    EXPECT_EQ(exit.FindChildByID(DlgObjID(Symbol("x")), &setName, &index), nullptr);
    EXPECT_EQ(setName, Symbol());
    EXPECT_EQ(index, -1);
}

TEST(DlgKinds, ChainContextTypeIsSetOnce) {
    // A jump starts with context type 1, which counts as open. The first try sets 3 and carries it
    // over to the links; a try with 2 is then refused, while a try with 3 succeeds because nothing
    // would change. SetChainContextType has no such guard and goes from 3 to 2.
    DlgNodeJump jump;
    EXPECT_TRUE(jump.TrySetChainContextType(3));
    EXPECT_EQ(jump.mNext.mRequiredCCType, 3);
    EXPECT_FALSE(jump.TrySetChainContextType(2));
    EXPECT_TRUE(jump.TrySetChainContextType(3));
    EXPECT_EQ(jump.mChainContextTypeID, 3);
    jump.SetChainContextType(2);
    jump.PostCreate();
    EXPECT_EQ(jump.mChainContextTypeID, 2) << "a settled type is left alone";
}

// A copy owns copies of the children, never the same ones, and no weak
// reference to the original follows it.
TEST(DlgKinds, CopiesAreDeepAndHaveTheirOwnWeakSlot) {
    DlgNodeConditional original;
    auto* const a = new DlgConditionalCase;
    a->mName = Symbol("tide out");
    ASSERT_TRUE(original.mCases.AddChild(a));
    original.mVisCond.mScriptVisCond = "return true";
    // Making the weak pointer gives the original its slot. The check after it matters, since the
    // copy's null slot would prove nothing if the original had none either.
    const WeakPtr<DlgNode> watcher(&original);
    ASSERT_NE(original.GetWeakPointerSlot(), nullptr);

    auto copy = std::make_unique<DlgNodeConditional>(original);
    EXPECT_EQ(copy->GetWeakPointerSlot(), nullptr);
    ASSERT_EQ(copy->mCases.GetNumChildren(), 1);
    EXPECT_NE(copy->mCases.GetChild(0), a);
    // The search by name uses a table of child pointers. Had the table been copied as it was, this
    // would return the original's case, which dangles once the original is gone.
    EXPECT_EQ(copy->FindChildByName(Symbol("tide out")), copy->mCases.GetChild(0)) << "the copy's own table";
    EXPECT_EQ(copy->mVisCond.mScriptVisCond, String("return true"));

    DlgFolder folder;
    folder.AddFolderChild(Symbol("main"));
    // A folder holds its children in the same manner, so the copy must come out with one child at
    // a different address.
    const DlgFolder folderCopy(folder);
    ASSERT_EQ(folderCopy.GetNumChildren(), 1);
    EXPECT_NE(folderCopy.GetChild(0), folder.GetChild(0));
}

// ---- A dialog built in code:
//   folder "talk": chain "main" = greeting -> ask (choices) -> bye (exit)
//     choice "yes" heads: reply-yes -> back (jump to parent)
//     choice "no" heads: reply-no -> wait -> after-wait
//   a second node named "greeting" outside any chain.
class DlgTree : public HandleRegistryFixture {
protected:
    // Makes a node, names it and hands it to the dialog, which owns it from then on; the returned
    // pointer is only borrowed. The identifier is the name with "id " in front, so a lookup by
    // name can't succeed by chance when given an identifier.
    template <class Kind>
    Kind* Add(const char* name) {
        auto* const node = new Kind();
        node->mDlgObjID = DlgObjID(Symbol((std::string("id ") + name).c_str()));
        node->mName = Symbol(name);
        mDialog.AddNode(std::unique_ptr<DlgNode>(node));
        return node;
    }
    // Same naming as for nodes. The choice belongs to the node's child set, and the pointer
    // returned is borrowed from there.
    static DlgChoice* AddChoice(DlgNodeChoices& choices, const char* name) {
        auto* const choice = new DlgChoice;
        choice->mDlgObjID = DlgObjID(Symbol((std::string("id ") + name).c_str()));
        choice->mName = Symbol(name);
        choices.mChoices.AddChild(choice);
        return choice;
    }

    // The order counts. Identifiers must be final before LinkDlgChain, which ties objects together
    // by identifier, and both indexes are built last, when all nodes and choices are in place. A
    // node or choice added later is not covered until they are built again.
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        DlgFolder* const folder = mDialog.AddFolder(Symbol("talk"), DlgObjID(Symbol("folder talk")));
        mpMain = folder->AddFolderChild(Symbol("main"));
        mpMain->mDlgObjID = DlgObjID(Symbol("id main"));
        greeting = Add<DlgNodeText>("greeting");
        ask = Add<DlgNodeChoices>("ask");
        bye = Add<DlgNodeExit>("bye");
        replyYes = Add<DlgNodeText>("reply-yes");
        back = Add<DlgNodeJump>("back");
        replyNo = Add<DlgNodeText>("reply-no");
        wait = Add<DlgNodeWait>("wait");
        afterWait = Add<DlgNodeText>("after-wait");
        // Add gives this node "id greeting", the same identifier as the first greeting. It is
        // changed before IndexNodes runs, so that the two share a name but not an identifier.
        Add<DlgNodeText>("greeting")->mDlgObjID = DlgObjID(Symbol("id stray greeting"));
        yes = AddChoice(*ask, "yes");
        no = AddChoice(*ask, "no");
        LinkDlgChain(*mpMain, {greeting, ask, bye});
        LinkDlgChain(*yes, {replyYes, back});
        LinkDlgChain(*no, {replyNo, wait, afterWait});
        mDialog.IndexNodes();
        mDialog.RebuildChildOwnerIndex();
    }

    // Owns the folder, the nodes and, through them, the choices. The pointers below are borrowed
    // and dangle after mDialog.Clear().
    Dlg mDialog;
    DlgFolderChild* mpMain = nullptr;
    DlgNode* greeting = nullptr;
    DlgNodeChoices* ask = nullptr;
    DlgNode* bye = nullptr;
    DlgNode* replyYes = nullptr;
    DlgNodeJump* back = nullptr;
    DlgNode* replyNo = nullptr;
    DlgNode* wait = nullptr;
    DlgNode* afterWait = nullptr;
    DlgChoice* yes = nullptr;
    DlgChoice* no = nullptr;
};

TEST_F(DlgTree, LookupsByIdNameAndOwner) {
    EXPECT_EQ(mDialog.FindNodeByName(Symbol("greeting")), greeting) << "the first of that name";
    EXPECT_EQ(mDialog.FindNode(ask->mDlgObjID), ask);
    EXPECT_EQ(mDialog.FindNode(DlgObjID()), nullptr);
    EXPECT_EQ(mDialog.FindChild(yes->mDlgObjID), yes);
    EXPECT_EQ(mDialog.FindChild(mpMain->mDlgObjID), mpMain);
    EXPECT_EQ(mDialog.FindChildByName(Symbol("no")), no);
    // For a choice the owner is the node that holds it. A folder child has no owning node, and it
    // gets the same null identifier as a child that doesn't exist, so null alone doesn't tell
    // these two apart.
    EXPECT_EQ(mDialog.GetChildOwnerNodeID(yes->mDlgObjID), ask->mDlgObjID);
    EXPECT_TRUE(mDialog.GetChildOwnerNodeID(mpMain->mDlgObjID).IsNull()) << "a folder child";
    EXPECT_TRUE(mDialog.GetChildOwnerNodeID(DlgObjID(Symbol("nobody"))).IsNull());
    // Only the first node of a chain knows the head. For ask, in the middle of the chain, the
    // answer is null, and the way to the head leads through the earlier nodes.
    EXPECT_EQ(greeting->GetChainHeadID(), mpMain->mDlgObjID);
    EXPECT_TRUE(ask->GetChainHeadID().IsNull());
    // Starts at a value that is neither a position nor the usual -1, so the 0 checked below must
    // have been written by the search.
    int32_t index = -2;
    EXPECT_EQ(mDialog.FindFolder(DlgObjID(Symbol("folder talk")), &index), mDialog.GetFolder(0));
    EXPECT_EQ(index, 0);
}

TEST_F(DlgTree, ChainHeadsAndJumpTargets) {
    // The search climbs through the owners: after-wait, wait and reply-no lead to the choice "no",
    // that choice belongs to ask, and before ask stands greeting, the first node of the folder's
    // chain. It does not stop at reply-no, the first node of the inner chain.
    EXPECT_EQ(mDialog.FindChainFirstNode(afterWait->mDlgObjID), greeting);
    EXPECT_EQ(mDialog.FindChainFirstNode(yes->mDlgObjID), greeting) << "a choice: its folder chain's head";
    EXPECT_EQ(mDialog.FindChainFirstNode(mpMain->mDlgObjID), nullptr) << "a folder child";
    EXPECT_EQ(mDialog.FindChainFirstNode(DlgObjID(Symbol("nobody"))), nullptr);

    Dlg* const dialog = &mDialog;
    struct Case {
        int32_t targetClass;
        const char* name;
        DlgNode* const* from;
        const DlgNode* expected;
    };
    DlgNode* const backNode = back;
    // The jump stands in the chain of the choice "yes", which ask owns, so its parent is ask. In
    // the last row the node after ask is bye, an exit and not a wait, so there is no target.
    const Case cases[] = {
        {DlgNodeJump::eToName, "bye", &backNode, bye},
        {DlgNodeJump::eToName, "", &backNode, nullptr},
        {DlgNodeJump::eToName, "missing", &backNode, nullptr},
        {DlgNodeJump::eToParent, "", &backNode, ask},
        {DlgNodeJump::eToNodeAfterParentWaitNode, "", &backNode, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.targetClass) + " " + c.name);
        back->mJumpTargetClass = c.targetClass;
        back->mJumpToName = c.name[0] ? Symbol(c.name) : Symbol();
        // A target that can't be found comes back as a null identifier. An empty name and an
        // unknown name give the same answer.
        const DlgObjID target = back->GetJumpTargetIDIn(*dialog);
        if (c.expected)
            EXPECT_EQ(target, c.expected->mDlgObjID);
        else
            EXPECT_TRUE(target.IsNull());
    }
    // A wait node after the parent: the node after it; a wait with no next: null.
    wait->mPrev.mDlgObjID = ask->mDlgObjID;
    // Puts wait behind ask in place of bye. Its own next link is untouched and still leads to
    // after-wait, which is why the jump now lands there.
    ask->mNext.mDlgObjID = wait->mDlgObjID;
    back->mJumpTargetClass = DlgNodeJump::eToNodeAfterParentWaitNode;
    EXPECT_EQ(back->GetJumpTargetIDIn(*dialog), afterWait->mDlgObjID);
    wait->mNext.mDlgObjID = DlgObjID();
    EXPECT_TRUE(back->GetJumpTargetIDIn(*dialog).IsNull());
}

TEST_F(DlgTree, DownstreamWalkIsPreOrderAndEndsOnLoops) {
    std::vector<Symbol> seen;
    // Dereferences the lookup without a check, which holds because the walk reports identifiers of
    // nodes in this dialog.
    const auto record = [&](const DlgObjID& id) { seen.push_back(mDialog.FindNode(id)->mName); };
    mDialog.VisitDownstreamNodes(ask->mDlgObjID, record);
    // A node comes first, then the chains of its choices in their order, then the node after it:
    // ask, the two nodes under "yes", the three under "no", and bye last. The jump back to the
    // parent is not followed, so ask is not entered a second time.
    const std::vector<Symbol> expected = {Symbol("ask"),  Symbol("reply-yes"), Symbol("back"),       Symbol("reply-no"),
                                          Symbol("wait"), Symbol("after-wait"), Symbol("bye")};
    EXPECT_EQ(seen, expected);
    // Each answer comes from walking on from the given node. From reply-yes the text settles the
    // type, as the jump behind it is open; from back alone nothing settles it; from ask the walk
    // gets to the exit.
    EXPECT_EQ(mDialog.ResolveChainContextType(replyYes->mDlgObjID), DlgNode::eChainContextData) << "a text, a jump";
    EXPECT_EQ(mDialog.ResolveChainContextType(ask->mDlgObjID), DlgNode::eChainContextAction) << "ends at an exit";
    EXPECT_EQ(mDialog.ResolveChainContextType(back->mDlgObjID), DlgNode::eChainContextUnspecified);

    // Links that loop: the walk and the chain-head search still end.
    afterWait->mNext.mDlgObjID = ask->mDlgObjID;
    // With the flag set, mPrev of a first node names its chain head. Clearing it makes the search
    // read mPrev as an earlier node, and the links below then close a circle: greeting to bye, bye
    // to ask, ask to greeting.
    greeting->mFlags.mFlags &= ~DlgNode::eFlagFirstInChain;
    greeting->mPrev.mDlgObjID = bye->mDlgObjID;
    bye->mPrev.mDlgObjID = ask->mDlgObjID;
    seen.clear();
    mDialog.VisitDownstreamNodes(ask->mDlgObjID, record);
    // The same seven nodes as before: after-wait now leads to ask again, but a node already
    // visited is not reported twice.
    EXPECT_EQ(seen.size(), expected.size());
    // The circle has no first node, so both searches give up with null instead of running on or
    // picking some node of the circle.
    EXPECT_EQ(mDialog.FindChainFirstNode(greeting->mDlgObjID), nullptr);
    EXPECT_EQ(mDialog.FindChainOwnerNode(greeting->mDlgObjID), nullptr);
}

TEST_F(DlgTree, ClearDeletesEverythingAndNamesTheExternalDatabase) {
    // Copied before the clearing, since ask points to a deleted node afterwards.
    const DlgObjID askID = ask->GetID();
    mDialog.Clear();
    EXPECT_TRUE(mDialog.GetNodes().empty());
    // The lists being empty is not enough. The two lookups that follow show that the indexes were
    // emptied with them, as an index left behind would return pointers to deleted objects.
    EXPECT_TRUE(mDialog.GetFolders().empty());
    EXPECT_EQ(mDialog.FindNode(askID), nullptr);
    EXPECT_EQ(mDialog.FindChild(DlgObjID(Symbol("id yes"))), nullptr);
    // The name is built by adding the suffix to the full dialog name, with ".dlog" kept.
    EXPECT_EQ(Dlg::GetPreloadDataName("Intro.dlog"), Symbol("Intro.dlog.preloadpackagertd"));
}

TEST(DlgList, EveryLiveDialogIsListedOnce) {
    // Other dialogs may be alive when this runs, so the checks compare with the count at the start
    // and not with zero.
    const uint32_t before = Dlg::GetDialogList().GetCount();
    {
        Dlg first;
        // One dialog on the stack and one on the heap: construction puts a dialog on the list and
        // destruction takes it off, wherever its memory comes from.
        auto second = std::make_unique<Dlg>();
        EXPECT_EQ(Dlg::GetDialogList().GetCount(), before + 2);
    }
    EXPECT_EQ(Dlg::GetDialogList().GetCount(), before);
}

TEST(DlgStart, OutputIndexComesFromTheProductionSet) {
    DlgNodeStart start;
    // 10000 is the answer as long as the production set has no "Output Index". The set is
    // consulted on each call, so the value written below takes effect at once.
    EXPECT_EQ(start.GetOutputIndex(), 10000);
    PropertySet* const production = start.mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps);
    ASSERT_NE(production, nullptr);
    EXPECT_EQ(start.GetOutputIndex(), 10000) << "no key";
    production->SetKeyValue<int32_t>(Symbol("Output Index"), 3);
    EXPECT_EQ(start.GetOutputIndex(), 3);
}

} // namespace

namespace {

// ---- The exchange's lines, notes and entries.

TEST(DlgExchange, EntriesFollowTheCollectionsTheyName) {
    DlgNodeExchange exchange;
    // The Get calls create the collections on first use and set their flags as they do so: 0x1 for
    // notes and 0x2 for lines, together 0x3.
    ASSERT_NE(exchange.GetLineCollection(), nullptr);
    ASSERT_NE(exchange.GetNoteCollection(), nullptr);
    EXPECT_EQ(exchange.mFlags.mFlags & 0x3u, 0x3u);
    // The argument is the line's number in the language database, while miUniqueID is its
    // identifier within this collection. Entries refer to the latter, so the two must not be mixed
    // up.
    const int32_t first = exchange.GetLineCollection()->AddLine(11)->miUniqueID;
    const int32_t second = exchange.GetLineCollection()->AddLine(12)->miUniqueID;
    const int32_t note = exchange.GetNoteCollection()->AddNote();
    using Entry = DlgNodeExchange::Entry;
    // Besides the three proper entries there is one for a line, 77, that doesn't exist, and one of
    // a type, 9, that is neither line nor note. They show what is kept and what is dropped below.
    for (const Entry entry : {Entry{first, Entry::eLine}, Entry{note, Entry::eNote}, Entry{second, Entry::eLine},
                              Entry{77, Entry::eLine}, Entry{5, 9}})
        exchange.mEntries.PushBack(entry);
    std::vector<int32_t> lines;
    // The identifiers are listed by entry type alone, without looking up the line, so 77 is among
    // them and a caller may get null when it looks for that line.
    EXPECT_EQ(exchange.GetEntryIDs(Entry::eLine, lines), 3);
    EXPECT_EQ(lines, (std::vector<int32_t>{first, second, 77}));
    EXPECT_EQ(exchange.FindLine(second)->mLangResProxy.mLangID, 12);
    EXPECT_EQ(exchange.GetFirstLineText(), String()) << "no database holds the line";

    // Deleting the notes drops their entries and flag; the missing line's
    // entry goes too; lines and other entries keep their order.
    exchange.ClearNotes(true);
    EXPECT_EQ(exchange.FindNoteCollection(), nullptr);
    EXPECT_EQ(exchange.mFlags.mFlags & 0x3u, 0x2u);
    ASSERT_EQ(exchange.mEntries.GetSize(), 3);
    EXPECT_EQ(exchange.mEntries[0].mID, first);
    EXPECT_EQ(exchange.mEntries[1].mID, second);
    EXPECT_EQ(exchange.mEntries[2].mType, 9);

    // Emptied, not deleted: the collection and its flag stay.
    exchange.ClearLines(false);
    EXPECT_NE(exchange.FindLineCollection(), nullptr);
    EXPECT_EQ(exchange.mFlags.mFlags & 0x3u, 0x2u);
    EXPECT_EQ(exchange.mEntries.GetSize(), 1);
}

// An empty collection is dropped before a write, with its flag and entries,
// in the node in memory too: the stream is that of a node without it.
TEST(DlgExchange, EmptyCollectionsAreNotWritten) {
    using Entry = DlgNodeExchange::Entry;
    DlgNodeExchange bare;
    bare.GetLineCollection()->AddLine(31);
    bare.mEntries.PushBack(Entry{1, Entry::eLine});
    DlgNodeExchange withEmptyNotes(bare);
    // Called for its effect alone: it creates an empty note collection and sets flag 0x1. The
    // entry added next then names a note that doesn't exist.
    withEmptyNotes.GetNoteCollection();
    withEmptyNotes.mEntries.PushBack(Entry{1, Entry::eNote});
    ASSERT_EQ(withEmptyNotes.mFlags.mFlags & 0x3u, 0x3u);

    const MetaStreamTest::Bytes expected = MetaStreamTest::WriteObject(bare);
    // Writing changes the node: the checks after this line look at the same object in memory and
    // find the notes, their flag and their entry gone. Pointers to an empty collection must not be
    // kept across a write.
    EXPECT_EQ(MetaStreamTest::WriteObject(withEmptyNotes), expected);
    EXPECT_EQ(withEmptyNotes.mFlags.mFlags & 0x3u, 0x2u);
    EXPECT_EQ(withEmptyNotes.FindNoteCollection(), nullptr);
    EXPECT_EQ(withEmptyNotes.mEntries.GetSize(), 1);

    DlgNodeExchange read;
    ASSERT_EQ(MetaStreamTest::ReadObject(expected, read), eMetaOp_Succeed);
    ASSERT_NE(read.FindLine(1), nullptr);
    EXPECT_EQ(read.FindLine(1)->mLangResProxy.mLangID, 31);
    EXPECT_EQ(read.FindNoteCollection(), nullptr);
}

// A copy owns copies of the collections.
TEST(DlgExchange, CopiesOwnTheirCollections) {
    DlgNodeExchange exchange;
    exchange.GetLineCollection()->AddLine(21);
    exchange.GetNoteCollection()->AddNote();
    // The copy is const, which leaves only the Find forms, so the collections found here come from
    // copying and were not created by asking for them.
    const DlgNodeExchange copy(exchange);
    ASSERT_NE(copy.FindLineCollection(), nullptr);
    // Different addresses, with the same content and flags. If both nodes held the same
    // collection, clearing or deleting it through one would break the other.
    EXPECT_NE(copy.FindLineCollection(), exchange.FindLineCollection());
    EXPECT_EQ(copy.FindLineCollection()->GetNumLines(), 1);
    EXPECT_EQ(copy.FindNoteCollection()->GetNumNotes(), 1);
    EXPECT_EQ(copy.mFlags.mFlags & 0x3u, 0x3u);
}

// ---- The external language database and copies through the description.

class DlgLanguage : public HandleRegistryFixture {};

// The name of the external database comes from the dialog's name without its extension, an
// underscore, the language and ".landb", so "Intro.dlog" and "English" give intro_english.landb.
// The flag decides whether a dialog takes part at all.
TEST_F(DlgLanguage, ExternalDatabaseFollowsTheGameLanguage) {
    Dlg intro;
    intro.mName = "Intro.dlog";
    Dlg plain;
    plain.mName = "Plain.dlog";
    intro.mFlags.mFlags = Dlg::kFlagExternalLangDB;
    intro.UpdateExternalLangDB(String("English"));
    EXPECT_EQ(intro.mhLangDB.GetObjectName(), Symbol("intro_english.landb"));
    // No dialog is passed here: the callback finds the live ones itself. It renames the database
    // of intro, which has the flag, and passes over plain, which is alive too but has none.
    DialogSystemPreferenceCallbacks::OnGameLanguage(String("German"));
    EXPECT_EQ(intro.mhLangDB.GetObjectName(), Symbol("intro_german.landb"));
    EXPECT_TRUE(plain.mhLangDB.IsEmpty()) << "without the flag, nothing";
    EXPECT_EQ(plain.GetLangDB(), &plain.mLangDB);
    // When the external database can't be loaded, the dialog falls back on its own, so GetLangDB
    // still returns a usable database even though the handle has a name.
    EXPECT_EQ(intro.GetLangDB(), &intro.mLangDB) << "the external one does not load";
    DialogSystemPreferenceCallbacks::Reset();
}

// The dialog holds one lock on the database it points at, and gives back
// only locks it took.
TEST_F(DlgLanguage, LocksOnTheExternalDatabaseStayBalanced) {
    // These handles are separate from the one inside the dialog and outlive it, so the lock counts
    // can still be read after its destruction. They hold no lock themselves, as the final counts
    // of zero show.
    const Handle<LanguageDB> english(Symbol("intro_english.landb"));
    const Handle<LanguageDB> german(Symbol("intro_german.landb"));
    ASSERT_NE(english.GetHandleObjectInfo(), nullptr);
    ASSERT_NE(german.GetHandleObjectInfo(), nullptr);
    {
        Dlg intro;
        intro.mName = "Intro.dlog";
        intro.mFlags.mFlags = Dlg::kFlagExternalLangDB;
        // The counts for English and German go 1 and 0, stay so on the repeated call, then become
        // 0 and 1. Changing the language has to release the old lock as well as take the new one,
        // and the repeat must not add a second lock that nobody gives back.
        intro.UpdateExternalLangDB(String("English"));
        EXPECT_EQ(english.GetHandleObjectInfo()->GetLockCount(), 1);
        intro.UpdateExternalLangDB(String("English"));
        EXPECT_EQ(english.GetHandleObjectInfo()->GetLockCount(), 1) << "the same database again takes none";
        intro.UpdateExternalLangDB(String("German"));
        EXPECT_EQ(english.GetHandleObjectInfo()->GetLockCount(), 0);
        EXPECT_EQ(german.GetHandleObjectInfo()->GetLockCount(), 1);
        // A dialog that never took a lock is destroyed together with intro. If its destructor
        // released one regardless, a count would end up wrong below.
        Dlg plain;
    }
    // Destroying the dialog gave back the lock on the German database, the last one it held.
    EXPECT_EQ(english.GetHandleObjectInfo()->GetLockCount(), 0);
    EXPECT_EQ(german.GetHandleObjectInfo()->GetLockCount(), 0);
}

// Copying through the description constructs a dialog in the given memory but takes nothing from
// the source: neither its name nor its folder arrives. Code that needs the content must not rely
// on this kind of copy.
TEST(DlgCopies, ACopyThroughTheDescriptionIsANewEmptyDialog) {
    MetaClassDescription* const description = GetMetaClassDescription<Dlg>();
    Dlg source;
    source.mName = "source.dlog";
    source.AddFolder(Symbol("talk"));
    // Raw memory with the size and alignment of a dialog, since CopyConstruct builds the object in
    // place and allocates nothing for the object itself.
    alignas(Dlg) unsigned char storage[sizeof(Dlg)];
    description->CopyConstruct(storage, &source);
    auto* const copy = reinterpret_cast<Dlg*>(storage);
    EXPECT_TRUE(copy->GetFolders().empty());
    EXPECT_TRUE(copy->mName.empty());
    // The storage is a plain array, so no destructor runs by itself. Without this call the dialog
    // would never be destroyed and would stay on the list of live dialogs, pointing into a dead
    // stack frame.
    description->Destroy(copy);
}

// A sequence element keeps any stored repeat number, listed or not.
TEST(DlgStoredElements, RepeatNumbersOutsideTheListReadBackUnchanged) {
    for (const int32_t repeat : {0, 8, 9}) {
        SCOPED_TRACE(repeat);
        DlgNodeSequence::Element element;
        element.mRepeat = repeat;
        const MetaStreamTest::Bytes bytes = MetaStreamTest::WriteObject(element);
        // A new element starts with the repeat value eOne, so a read that skipped or corrected the
        // number would not give back the one written.
        DlgNodeSequence::Element read;
        ASSERT_EQ(MetaStreamTest::ReadObject(bytes, read), eMetaOp_Succeed);
        EXPECT_EQ(read.mRepeat, repeat);
    }
}

} // namespace
