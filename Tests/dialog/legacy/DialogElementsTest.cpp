// The element classes of a legacy dialog resource: what an element stores
// behind its members, the marks a read leaves, moving, names, and the
// lookups by identifier.

#include "DialogResourceFixture.h"

#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace LegacyDialogTest;

using DialogElements = ResourceTest;

// A resource with one listed dialog whose common part the case sets up.
struct OneDialog {
    DialogResource resource;
    Ptr<DialogDialog> dialog;
    OneDialog() {
        // AddNewDialog also makes a start branch. RemoveChildren takes it away, so a branch that a
        // test adds later is the one at index 0. The mUID of 7 counts as assigned, so the dialog
        // does not mark the stream as changed when it is read.
        dialog = resource.AddNewDialog();
        dialog->mUID = 7;
        dialog->RemoveChildren();
    }
};

// The resource is not const because writing may change it: an empty rule is deleted on the way
// out.
size_t WrittenSize(DialogResource& resource) { return MetaStreamTest::WriteObject(resource).size(); }

void AddCondition(Rule& rule) {
    // One condition is enough to make the rule count as not empty, so it is kept when the dialog
    // is written.
    rule.mConditions.FindOrAddItem(String("lamp"), true);
}

// An empty rule is not written and its flag is cleared; a list of style
// guides, even an empty one, is written as true and a count.
TEST_F(DialogElements, RuleAndStyleGuidesFollowTheMembersOnlyWhenTheyHoldSomething) {
    struct Case {
        const char* name;
        int rule;          // 0 none, 1 empty, 2 with a condition
        bool styleGuides;  // an empty list
        bool readsRule;
        size_t extraBytes; // beyond the bare dialog
    };
    OneDialog bare;
    // The yardstick for the cases: the same dialog with neither rule nor style guides. The sizes
    // can be compared because each case starts from the same OneDialog.
    const size_t bareSize = WrittenSize(bare.resource);
    // The empty style guide list adds 4 bytes, which is its count; the flag takes the same room
    // whether true or false. The 0 in the last row is not compared, since a rule with a condition
    // is just expected to make the file larger than the bare one.
    const Case cases[] = {
        {"nothing", 0, false, false, 0},
        {"empty rule", 1, false, false, 0},
        {"empty style guide list", 0, true, false, 4},
        {"rule with a condition", 2, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneDialog made;
        if (c.rule > 0) {
            // Asking for the rule is what makes it, so the "empty rule" case needs no further
            // step.
            Rule* const rule = made.dialog->GetRule();
            if (c.rule == 2)
                AddCondition(*rule);
        }
        if (c.styleGuides)
            made.dialog->SetStyleGuides(new DCArray<StyleGuideRef>());
        const Bytes written = MetaStreamTest::WriteObject(made.resource);
        ASSERT_FALSE(written.empty()) << console.Text();
        // This looks at the dialog that was written, not at the one read back, and so has to come
        // after WriteObject: before it, the empty rule would still be there.
        EXPECT_EQ(made.dialog->HasRule(), c.readsRule) << "an empty rule is deleted before writing";
        if (c.rule != 2)
            EXPECT_EQ(written.size(), bareSize + c.extraBytes);
        else
            EXPECT_GT(written.size(), bareSize);

        DialogResource read;
        ASSERT_EQ(MetaStreamTest::ReadObject(written, read), eMetaOp_Succeed) << console.Text();
        const Ptr<DialogDialog> back = read.GetDialogAt(0);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->HasRule(), c.readsRule);
        EXPECT_EQ(back->FindRule() != nullptr, c.readsRule);
        // An empty list must come back as a list and not as none, so the flag and the pointer are
        // both compared with the case.
        EXPECT_EQ(back->mbHasStyleGuides, c.styleGuides);
        EXPECT_EQ(back->GetStyleGuides() != nullptr, c.styleGuides);
        if (c.readsRule)
            EXPECT_EQ(std::string(back->FindRule()->mName), ":dialog 1");
    }
}

// Reading an element without an identifier (0 or all bits) marks the stream
// as changed, unless the preferences say only the local database is used.
TEST_F(DialogElements, UnassignedIdentifierMarksTheStreamUnlessLocalOnly) {
    struct Case {
        uint32_t uid;
        bool localOnly;
        bool marked;
    };
    // Both unassigned values mark the stream and 5 does not. With local only set, the same two
    // values leave it unmarked, so the preference decides and not the value.
    const Case cases[] = {{0, false, true}, {0xFFFFFFFFu, false, true}, {5, false, false}, {0, true, false},
                          {0xFFFFFFFFu, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uid << (c.localOnly ? " local only" : ""));
        // Preferences are made anew for each case. Where localOnly is false the key stays absent,
        // and an absent key counts as not local only.
        CreatePreferences();
        if (c.localOnly) {
            GetPreferences()->SetKeyValue(Symbol("SQL Use Only Local Database"), true);
            SetPreferencesLoaded(true);
        }
        OneDialog made;
        made.dialog->mUID = c.uid;
        DialogResource read;
        int32_t result = 0;
        // ReadMarksChanged answers whether the read marked the stream and leaves the read's own
        // outcome in result. The two are separate: a missing identifier marks the stream, but the
        // read still succeeds.
        EXPECT_EQ(ReadMarksChanged(MetaStreamTest::WriteObject(made.resource), read, result), c.marked);
        ASSERT_EQ(result, eMetaOp_Succeed);
        // Undoes the loaded state before the preferences are released, so that the next case does
        // not start with it set.
        SetPreferencesLoaded(false);
        ReleasePreferences();
    }
}

// A branch of the older layout: its enter (or exit) item joins the list
// once, the single id becomes 0 and the stream is marked.
TEST_F(DialogElements, OlderEnterAndExitItemsJoinTheirListsOnce) {
    struct Case {
        std::vector<int32_t> enterBefore;
        int32_t enterID;
        int32_t exitID;
        std::vector<int32_t> enterAfter;
        std::vector<int32_t> exitAfter;
        bool marked;
    };
    // An id that is new to the list goes to its end: {3} with 7 gives {3, 7}. One that is there
    // already is not repeated, yet the stream is still marked, since the single id changes from 7
    // to 0. With both single ids 0 there is nothing to convert and no mark.
    const Case cases[] = {
        {{}, 7, 0, {7}, {}, true},
        {{7}, 7, 0, {7}, {}, true},
        {{3}, 7, 0, {3, 7}, {}, true},
        {{}, 0, 9, {}, {9}, true},
        {{3}, 0, 0, {3}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enterID << " " << c.exitID << " " << c.enterBefore.size());
        OneDialog made;
        // The dialog and the branch both get assigned identifiers. Otherwise the read could mark
        // the stream for a missing mUID, and the last case could not expect an unmarked one.
        made.dialog->mUID = 1;
        Ptr<DialogBranch> branch = made.dialog->AddNewBranch();
        branch->mUID = 2;
        for (const int32_t id : c.enterBefore)
            branch->mEnterItems.Append(id);
        // The single ids are set on the object to be written, so the bytes carry the older form
        // and the conversion has to happen in the read.
        branch->mEnterItemID = c.enterID;
        branch->mExitItemID = c.exitID;
        DialogResource read;
        int32_t result = 0;
        EXPECT_EQ(ReadMarksChanged(MetaStreamTest::WriteObject(made.resource), read, result), c.marked);
        ASSERT_EQ(result, eMetaOp_Succeed);
        const Ptr<DialogBranch> back = read.GetDialogAt(0)->GetBranchAt(0);
        ASSERT_TRUE(back);
        EXPECT_EQ(IdsOf(back->mEnterItems), c.enterAfter);
        EXPECT_EQ(IdsOf(back->mExitItems), c.exitAfter);
        // Both are 0 in every case, so reading the result again would find nothing left to
        // convert.
        EXPECT_EQ(back->mEnterItemID, 0);
        EXPECT_EQ(back->mExitItemID, 0);
    }
}

// A parent answers true whenever it holds the child; the top level answers
// whether something moved.
TEST_F(DialogElements, MoveAtTheEdges) {
    struct Case {
        const char* name;
        int target;   // 0 first item, 1 last item, 2 first dialog, 3 last dialog, 4 unlisted item
        bool up;
        bool answer;
        std::vector<int32_t> items;     // the branch's items afterwards (by creation order 1, 2, 3)
        std::vector<int32_t> dialogs;   // the dialogs afterwards (1, 2)
    };
    // The first item moved up stays where it is and still answers true, because its branch holds
    // it; the first dialog moved up also stays but answers false. A caller cannot take true from
    // an item as proof that the order changed.
    const Case cases[] = {
        {"first item up", 0, true, true, {1, 2, 3}, {1, 2}},
        {"first item down", 0, false, true, {2, 1, 3}, {1, 2}},
        {"last item down", 1, false, true, {1, 2, 3}, {1, 2}},
        {"first dialog up", 2, true, false, {1, 2, 3}, {1, 2}},
        {"first dialog down", 2, false, true, {1, 2, 3}, {2, 1}},
        {"last dialog down", 3, false, false, {1, 2, 3}, {1, 2}},
        {"item in no list", 4, true, false, {1, 2, 3}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogResource resource;
        const Ptr<DialogDialog> first = resource.AddNewDialog();
        first->mUID = 10;
        const Ptr<DialogDialog> second = resource.AddNewDialog();
        second->mUID = 20;
        const Ptr<DialogBranch> start = first->GetStartBranch();
        start->mUID = 11;
        // The list is emptied first, so the three items added below are its whole content and the
        // expected orders can name them by position.
        start->mItems = DArray<int32_t>();
        std::vector<Ptr<DialogItem>> items;
        for (int i = 0; i < 3; ++i) {
            Ptr<DialogItem> item = start->AddNewItem();
            item->mUID = uint32_t(100 + i);
            items.push_back(item);
        }
        // The ids are taken from the list instead of being assumed to be 1, 2 and 3. The positions
        // in a case are turned into ids through them: {2, 1, 3} stands for ids[1], ids[0], ids[2].
        const std::vector<int32_t> ids = IdsOf(start->mItems);
        Ptr<DialogItem> loose;
        // This enters the item in the resource without putting it in a branch list, so Move finds
        // no parent list that holds it and answers false.
        resource.AddResItem(&loose);
        loose->mUID = 200;
        DialogBase* const targets[] = {items[0].Get(), items[2].Get(), first.Get(), second.Get(), loose.Get()};
        EXPECT_EQ(targets[c.target]->Move(c.up), c.answer);
        std::vector<int32_t> expectedItems;
        for (const int32_t position : c.items)
            expectedItems.push_back(ids[size_t(position - 1)]);
        // Both lists are compared in each case, so moving an item may not disturb the dialogs, nor
        // moving a dialog the items.
        EXPECT_EQ(IdsOf(start->mItems), expectedItems);
        // The dialogs are compared by id directly: in a new resource the first two get 1 and 2, in
        // the order they were added.
        EXPECT_EQ(IdsOf(resource.mDialogs), c.dialogs);
    }
}

// An item's display name: its name unless automatic ("item " and a digit 1
// to 9), else its display text, else its name.
TEST_F(DialogElements, ItemDisplayNameRule) {
    struct Case {
        const char* name;
        const char* text;
        const char* shown;
    };
    // "the item 10" counts as automatic: "item 1" is found inside the name, and what stands before
    // or after it does not matter. "item 0" and "item x" are shown as they are, because neither 0
    // nor x is a digit from 1 to 9. An automatic name with no text to replace it is shown after
    // all.
    const Case cases[] = {
        {"item 3", "Lamp lit", "Lamp lit"},  {"ITEM 3", "Lamp lit", "Lamp lit"},
        {"the item 10", "Lamp lit", "Lamp lit"}, {"item 0", "Lamp lit", "item 0"},
        {"item x", "Lamp lit", "item x"},    {"item 3", "", "item 3"},
        {"ask", "Lamp lit", "ask"},          {"", "Lamp lit", "Lamp lit"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.name << "\" \"" << c.text << '"');
        DialogResource resource;
        Ptr<DialogItem> item;
        resource.AddResNamedItem(String(c.name), &item);
        item->mDispTextProxy.SetText(String(c.text));
        // The argument makes no difference for these items; both values have to give the same
        // name.
        EXPECT_EQ(std::string(item->GetDisplayName(true)), c.shown);
        EXPECT_EQ(std::string(item->GetDisplayName(false)), c.shown);
    }
}

// New names take the lowest free number, letter case aside; copies take
// the source's name, else a number after it.
TEST_F(DialogElements, NewAndCopiedNames) {
    DialogResource resource;
    const Ptr<DialogDialog> dialog = resource.AddNewDialog();
    EXPECT_EQ(std::string(dialog->GetStartBranch()->mName), "START");
    // Two branches are renamed so that numbers 1 and 2 are taken in different letter case. The
    // third call must pass over both and arrive at 3.
    dialog->AddNewBranch()->mName = String("branch 1");
    dialog->AddNewBranch()->mName = String("BRANCH 2");
    EXPECT_EQ(std::string(dialog->AddNewBranch()->mName), "branch 3");

    // Both "intro" and "intro1" are taken when the copy is made, so the first free name is
    // "intro2".
    const Ptr<DialogBranch> intro = dialog->AddNewBranch();
    intro->mName = String("intro");
    dialog->AddNewBranch()->mName = String("intro1");
    EXPECT_EQ(std::string(dialog->AddBranchCopy(intro.Get())->mName), "intro2");
    // "Start" differs from the given name in letter case alone, and the dialog must still find its
    // start branch.
    dialog->GetStartBranch()->mName = String("Start");
    EXPECT_TRUE(dialog->GetStartBranch());

    // The rule on its own: the taken names are compared without regard to case, so "ITEM 2" blocks
    // 2, and with no names taken the count starts at 1.
    EXPECT_EQ(std::string(MakeUniqueChildName("item ", {String("item 1"), String("ITEM 2")})), "item 3");
    EXPECT_EQ(std::string(MakeUniqueChildName("item ", {})), "item 1");

    const Ptr<DialogBranch> start = dialog->GetStartBranch();
    // Each prefix has its own numbers: the enter and exit items made in between do not use one up,
    // and the second plain item is "item 2".
    EXPECT_EQ(std::string(start->AddNewItem()->mName), "item 1");
    EXPECT_EQ(std::string(start->AddNewEnterItem()->mName), "Enter 1");
    EXPECT_EQ(std::string(start->AddNewExitItem()->mName), "Exit 1");
    EXPECT_EQ(std::string(start->AddNewItem()->mName), "item 2");
}

TEST_F(DialogElements, ItemCopyByListKind) {
    struct Case {
        int32_t kind;
        bool made;
        std::vector<size_t> sizes;   // enter, exit, items afterwards
        const char* name;
    };
    // The item list starts with the lamp itself, so copying into it gives 2. The copy is called
    // "lamp1" even in an enter or exit list that was empty, so names in the branch's other lists
    // count as taken. 3 and -1 are no list kinds, and no copy is made.
    const Case cases[] = {
        {DialogBranch::eList_Enter, true, {1, 0, 1}, "lamp1"},
        {DialogBranch::eList_Exit, true, {0, 1, 1}, "lamp1"},
        {DialogBranch::eList_Items, true, {0, 0, 2}, "lamp1"},
        {3, false, {0, 0, 1}, nullptr},
        {-1, false, {0, 0, 1}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        DialogResource resource;
        const Ptr<DialogBranch> start = resource.AddNewDialog()->GetStartBranch();
        const Ptr<DialogItem> lamp = start->AddNewItem();
        lamp->mName = String("lamp");
        lamp->mUserData = Symbol("kept here");
        lamp->mExitTrigger = 2;
        // Counted before the copy, so a refused kind also has to leave the resource as it was,
        // with no item that belongs to no list.
        const size_t items = resource.GetResItems().size();
        const Ptr<DialogItem> copy = start->AddItemCopy(lamp.Get(), c.kind);
        EXPECT_EQ(bool(copy), c.made);
        EXPECT_EQ(resource.GetResItems().size(), items + (c.made ? 1 : 0));
        EXPECT_EQ((std::vector<size_t>{size_t(start->mEnterItems.GetSize()), size_t(start->mExitItems.GetSize()),
                                       size_t(start->mItems.GetSize())}),
                  c.sizes);
        // A refused kind answers an empty pointer, which must not be dereferenced; the case has no
        // name to compare either.
        if (copy) {
            EXPECT_EQ(std::string(copy->mName), c.name);
            EXPECT_EQ(copy->mExitTrigger, 2);
            EXPECT_EQ(copy->mUserData, Symbol()) << "user data is not copied";
            EXPECT_EQ(copy->mParentUID, int32_t(start->mUID));
        }
    }
    DialogResource resource;
    // A null source gives an empty pointer too, even with a valid list kind.
    EXPECT_FALSE(resource.AddNewDialog()->GetStartBranch()->AddItemCopy(nullptr, DialogBranch::eList_Items));
}

TEST_F(DialogElements, LookupsByIdentifierAndIdentity) {
    DialogResource resource;
    const Ptr<DialogDialog> dialog = resource.AddNewDialog();
    dialog->mUID = 55;
    const Ptr<DialogBranch> start = dialog->GetStartBranch();
    // The branch shares the dialog's identifier on purpose, to show which of the two the search
    // answers. It gets its own just below, and the same search then finds it.
    start->mUID = 55;
    EXPECT_EQ(resource.FindElementByUID(55), static_cast<DialogBase*>(dialog.Get())) << "the dialog comes first";
    start->mUID = 56;
    EXPECT_EQ(resource.FindElementByUID(56), static_cast<DialogBase*>(start.Get()));
    EXPECT_EQ(resource.FindElementByUID(57), nullptr);
    // The dialog is called "dialog 1", so this lookup ignores letter case.
    EXPECT_EQ(resource.FindDialogByName(String("DIALOG 1")).Get(), dialog.Get());

    DialogResource other;
    // The item has id 1 in the resource that made it. The first resource must answer 0, meaning
    // not held: it goes by the object itself and not by a matching number.
    const Ptr<DialogItem> stranger = other.AddNewSoloItem();
    EXPECT_EQ(resource.GetItemID(stranger.Get()), 0);
    EXPECT_EQ(other.GetItemID(stranger.Get()), 1);
    EXPECT_EQ(stranger->GetID(), 1);

    // Child lookups skip ids that the resource does not hold.
    dialog->mBranches.Append(99);
    EXPECT_FALSE(dialog->GetBranchAt(1));
    EXPECT_TRUE(dialog->HasValidUIDs());
    // The dialog got its mUID after its start branch was made. This call brings the children's
    // parent identifiers up to date, here to 55.
    dialog->UpdateChildParents();
    EXPECT_EQ(start->mParentUID, 55);
}

TEST_F(DialogElements, IdCountersSkipTakenIdsAndWrap) {
    struct Case {
        int32_t counter;
        std::vector<int32_t> taken;
        int32_t next;
    };
    // A free counter value is given as it is; a taken one moves on to the next free id. After
    // INT_MAX the count goes back to 1 and not to 0 or a negative number, and if 1 is taken as
    // well, the answer is 2.
    const Case cases[] = {{1, {}, 1}, {1, {1}, 2}, {1, {1, 2, 3}, 4}, {INT_MAX, {}, INT_MAX}, {INT_MAX, {INT_MAX}, 1},
                          {INT_MAX, {INT_MAX, 1}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counter << " with " << c.taken.size() << " taken");
        DialogResource resource;
        for (const int32_t id : c.taken) {
            // Setting the counter to a free id makes the next branch take exactly that id, which
            // is how a case fills chosen ids such as INT_MAX.
            resource.miNextBranchID = id;
            resource.AddResBranch();
        }
        resource.miNextBranchID = c.counter;
        EXPECT_EQ(resource.NextBranchID(), c.next);
        // Asking does not use the id up: until a branch is added under it, the same id is free and
        // is given again.
        EXPECT_EQ(resource.NextBranchID(), c.next) << "the counter stays on the id it gave";
    }
    DialogResource chores;
    // The chore counter works differently: it moves on with each call, so INT_MAX gives 1 and the
    // next call 2 although nothing was added.
    chores.miNextChoreID = INT_MAX;
    EXPECT_EQ(chores.NextChoreID(), 1);
    EXPECT_EQ(chores.NextChoreID(), 2);
}

// A dependent branch makes an element visible when one of its items, not in
// fallback mode, is; the branch is found ignoring case.
TEST_F(DialogElements, DependentBranchVisibility) {
    struct Case {
        const char* dependsOn;
        bool fallback;
        bool visible;
    };
    // An empty name asks for nothing and is visible. A name that no branch has hides the element,
    // just like a branch whose one item is in fallback mode.
    const Case cases[] = {{"", false, true}, {"OLDER", false, true}, {"older", true, false}, {"nowhere", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dependsOn);
        DialogResource resource;
        const Ptr<DialogDialog> dialog = resource.AddNewDialog();
        const Ptr<DialogBranch> older = dialog->AddNewBranch();
        older->mName = String("Older");
        // This is the branch's single item, so its fallback flag alone decides the answer for the
        // whole branch.
        older->AddNewItem()->mbFallbackModeOn = c.fallback;
        const Ptr<DialogItem> asking = resource.AddNewSoloItem();
        asking->mDependentVisBranch = String(c.dependsOn);
        EXPECT_EQ(asking->IsDependentVisBranchVisible(), c.visible);
        EXPECT_EQ(asking->IsVisible(), c.visible);
        // With true as the second argument the lookup leaves out an item that is not visible; with
        // false it finds the item in every case.
        EXPECT_EQ(bool(resource.FindSoloItemByName(String("item 1"), true)), c.visible);
        EXPECT_TRUE(resource.FindSoloItemByName(String("item 1"), false));
    }
}

// Two items whose branches each depend on the other end the question.
TEST_F(DialogElements, DependentBranchesThatAskEachOtherEnd) {
    DialogResource resource;
    const Ptr<DialogDialog> dialog = resource.AddNewDialog();
    const Ptr<DialogBranch> a = dialog->AddNewBranch();
    const Ptr<DialogBranch> b = dialog->AddNewBranch();
    // Each item depends on the branch that holds the other one, so a plain walk along the
    // dependencies would go from a to b and back without end. The walk has to stop, and the item
    // then counts as not visible.
    a->AddNewItem()->mDependentVisBranch = b->mName;
    b->AddNewItem()->mDependentVisBranch = a->mName;
    EXPECT_FALSE(a->GetItemAt(a->mItems, 0)->IsVisible());
}

// Saving empties a line rule's conditions and actions; the else part stays.
TEST_F(DialogElements, ClearingARuleKeepsItsElse) {
    Rule rule;
    rule.mConditions.FindOrAddItem(String("lamp"), true);
    rule.mActions.FindOrAddItem(String("light"), true);
    rule.mElse.FindOrAddItem(String("dark"), true);
    // Kept for the comparison at the end: clearing has to empty the action set without losing its
    // type, as putting a default set in its place might.
    const int32_t actionsType = rule.mActions.mType;
    rule.ClearConditionsAndActions();
    // The rule counts as empty although its else part still holds an item, so the else part has no
    // say in IsEmpty.
    EXPECT_TRUE(rule.IsEmpty());
    EXPECT_EQ(rule.mElse.mItems.size(), 1u);
    EXPECT_EQ(rule.mActions.mType, actionsType);
}

// The kinds' default property sets exist once they are made; the item's
// holds the four keys its instances start from.
TEST_F(DialogElements, DefaultPropertySetsAfterTheyAreMade) {
    DialogResource resource;
    const Ptr<DialogDialog> dialog = resource.AddNewDialog();
    const Ptr<DialogItem> item = dialog->GetStartBranch()->AddNewItem();
    // This check has to come before the sets are made. Asking an item for its defaults does not
    // make them, so the handle is still empty here.
    EXPECT_TRUE(item->GetDefaultProperties().IsEmpty());
    MakeDefaultDialogPropertySets();
    MakeDefaultDialogPropertySets();   // a second call keeps the sets
    EXPECT_FALSE(dialog->GetDefaultProperties().IsEmpty());
    EXPECT_FALSE(dialog->GetStartBranch()->GetDefaultProperties().IsEmpty());
    const Handle<PropertySet> defaults = item->GetDefaultProperties();
    ASSERT_NE(defaults.Get(), nullptr);
    // Each variable starts with a value other than the expected one, so a lookup that leaves it
    // untouched cannot pass as a right answer.
    bool visible = false;
    bool visited = true;
    int32_t index = -1;
    EXPECT_TRUE(defaults->GetKeyValue<bool>(Symbol("dlg visible"), visible));
    EXPECT_TRUE(defaults->GetKeyValue<bool>(Symbol("dlg visited"), visited));
    EXPECT_TRUE(defaults->GetKeyValue<int32_t>(Symbol("dlg current exchange index"), index));
    EXPECT_TRUE(visible);
    EXPECT_FALSE(visited);
    EXPECT_EQ(index, 0);
    // The list of used exchanges is there from the start but empty, so "none used yet" is a count
    // of 0 and not a missing key.
    const DCArray<uint32_t>* const used = defaults->FindKeyValueAs<DCArray<uint32_t>>(Symbol("dlg used exchange IDs"));
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->GetSize(), 0);
}

// The background chore: the own one when it loads, else with fromParent the
// parent's own, never the grandparent's.
TEST_F(DialogElements, BackgroundChoreComesFromOneLevelUpAtMost) {
    Chore quay;
    HandleBase held;
    // Puts the local chore into the registry under a name, so the handle resolves without a file
    // to load. The same handle is used at the end to take it out again.
    HandleObjectInfoRegistry::Get()->SetObject(held, ResourceAddress::ConstructFromString(String("quay.chore")),
                                               &quay, GetMetaClassDescription<Chore>());
    const Handle<Chore> chore(held);
    ASSERT_EQ(chore.Get(), &quay);

    DialogResource resource;
    const Ptr<DialogDialog> dialog = resource.AddNewDialog();
    dialog->mUID = 1;
    dialog->mhBackgroundChore = chore;
    const Ptr<DialogBranch> start = dialog->GetStartBranch();
    start->mUID = 2;
    // The branch was made before the dialog got its mUID of 1, so the link to the parent is set by
    // hand.
    start->mParentUID = 1;
    const Ptr<DialogItem> item = start->AddNewItem();
    item->mUID = 3;
    struct Case {
        DialogBase* element;
        bool fromParent;
        bool found;
    };
    // The chore belongs to the dialog alone. The branch finds it one level up if it may ask its
    // parent. The item asks the branch, which has none of its own, and the search ends there
    // instead of going on to the dialog.
    const Case cases[] = {{dialog.Get(), false, true}, {start.Get(), false, false}, {start.Get(), true, true},
                          {item.Get(), true, false}, {item.Get(), false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.element->mUID << (c.fromParent ? " from parent" : ""));
        EXPECT_EQ(c.element->GetBackgroundChore(c.fromParent).Get(), c.found ? &quay : nullptr);
    }
    item->mhBackgroundChore = Handle<Chore>(Symbol("missing.chore"));
    EXPECT_TRUE(item->GetBackgroundChore(false).IsEmpty()) << "a chore that does not load counts as none";
    // The registry still points at quay, a local of this test, so the object is taken out before
    // quay is destroyed and the pointer would dangle.
    HandleObjectInfoRegistry::Get()->SetObject(held, ResourceAddress::ConstructFromString(String("quay.chore")),
                                               nullptr, GetMetaClassDescription<Chore>());
}

// New branches and items follow the tool preferences, with their defaults
// when the keys are absent.
TEST_F(DialogElements, NewElementsFollowTheToolPreferences) {
    struct Case {
        int persist;   // -1 absent
        int mode;      // -1 absent
        bool persists;
        int32_t playback;
    };
    // -1 leaves the key out, and a new branch then persists its chore and a new item gets mode 0.
    // The other rows use values that differ from each other, so an ignored preference shows up.
    const Case cases[] = {{-1, -1, true, 0}, {0, 4, false, 4}, {1, 6, true, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.persist << " " << c.mode);
        CreatePreferences();
        if (c.persist >= 0)
            GetPreferences()->SetKeyValue(Symbol("Default Branch Background Chore Persist Across Jumps"),
                                          c.persist == 1);
        if (c.mode >= 0) {
            DialogItem::EnumPlaybackMode mode;
            mode.mVal = c.mode;
            GetPreferences()->SetKeyValue(Symbol("Default Item Playback Mode"), mode);
        }
        DialogResource resource;
        const Ptr<DialogBranch> branch = resource.AddNewDialog()->AddNewBranch();
        EXPECT_EQ(branch->mPersistBGChore, c.persists);
        EXPECT_EQ(branch->AddNewItem()->mPlaybackMode.mVal, c.playback);
        // AddNewBranch and AddNewItem apply the preferences, not the constructors. Objects made
        // directly keep 0 and false even in the last case, where the preferences ask for 6 and
        // true.
        EXPECT_EQ(DialogItem().mPlaybackMode.mVal, 0) << "an item made for reading ignores them";
        EXPECT_FALSE(DialogBranch().mPersistBGChore);
        // Releasing them in each round keeps a key set in one case from reaching the next.
        ReleasePreferences();
    }
}

} // namespace
