// Editing a legacy dialog resource: removals take whole subtrees and every
// list entry, copies draw this resource's ids, and the tool operations.

#include "DialogResourceFixture.h"

#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace LegacyDialogTest;

using DialogResourceEditing = ResourceTest;

// A dialog of two branches with three items each (besides its START branch).
Ptr<DialogDialog> AddTwoByThree(DialogResource& resource) {
    const Ptr<DialogDialog> dialog = resource.AddNewDialog();
    // AddNewDialog gives the dialog a START branch. Dropping it first leaves exactly the two
    // branches made below, which the branch counts in the tests rely on.
    dialog->RemoveChildren();
    for (int b = 0; b < 2; ++b) {
        // Items are drawn from the resource's counter branch by branch. On a fresh resource the
        // first branch gets items 1 to 3 and the second 4 to 6, so the next item made is 7.
        const Ptr<DialogBranch> branch = dialog->AddNewBranch();
        for (int i = 0; i < 3; ++i)
            branch->AddNewItem();
    }
    return dialog;
}

TEST_F(DialogResourceEditing, RemovingADialogTakesItsWholeTree) {
    // The solo item shares the item map with the dialog's items but hangs under no branch. It
    // therefore shows whether the removal follows the tree or just empties the map.
    DialogResource resource;
    const Ptr<DialogDialog> dialog = AddTwoByThree(resource);
    const Ptr<DialogItem> solo = resource.AddNewSoloItem();
    ASSERT_EQ(resource.GetResBranches().size(), 2u);
    // Two branches of three items plus the solo item: 2 * 3 + 1 = 7. The asserts stop the test
    // here if the starting state is off, since the checks after the removal would then prove
    // nothing.
    ASSERT_EQ(resource.GetResItems().size(), 7u);
    const int32_t id = dialog->GetID();
    // The list now reads {id, id}. A removal that stops at the first match, or that steps past the
    // entry which slides into the freed place, would leave one copy behind.
    resource.mDialogs.Append(id);   // listed twice in a row
    resource.RemoveResDialog(id);
    EXPECT_TRUE(resource.GetResDialogs().empty());
    EXPECT_TRUE(resource.GetResBranches().empty());
    EXPECT_EQ(IdsOf(resource.GetResItems()), (std::vector<int32_t>{solo->GetID()})) << "only the solo item is left";
    EXPECT_EQ(resource.mDialogs.GetSize(), 0) << "no copy of the id is left";
    EXPECT_EQ(IdsOf(resource.mSoloItems), (std::vector<int32_t>{solo->GetID()}));
}

// An id the kind does not hold changes nothing, and a branch's removal
// leaves the solo list alone while an item's takes it out of it.
TEST_F(DialogResourceEditing, RemovalsByKind) {
    // One removal and the counts expected after it. The lambda gets a freshly built resource, so
    // rows don't depend on one another or on their order.
    struct Case {
        const char* name;
        std::function<void(DialogResource&)> remove;
        // The first three are sizes of the resource's maps. soloListed is the length of
        // mSoloItems, kept apart because a solo item is held in the item map and also named in
        // that list, and a removal has to update both.
        size_t dialogs, branches, items, soloListed;
    };
    // Before: dialog 1 (its START branch removed, two branches of three
    // items each, items 1 to 6) and solo item 7.
    const Case cases[] = {
        {"absent dialog", [](DialogResource& r) { r.RemoveResDialog(42); }, 1, 2, 7, 1},
        {"absent branch", [](DialogResource& r) { r.RemoveResBranch(42); }, 1, 2, 7, 1},
        {"absent item", [](DialogResource& r) { r.RemoveResItem(42); }, 1, 2, 7, 1},
        {"absent exchange", [](DialogResource& r) { r.RemoveResExchange(42); }, 1, 2, 7, 1},
        {"absent line", [](DialogResource& r) { r.RemoveResLine(42); }, 1, 2, 7, 1},
        {"absent text", [](DialogResource& r) { r.RemoveResText(42); }, 1, 2, 7, 1},
        {"second branch", [](DialogResource& r) { r.RemoveResBranch(r.GetDialogAt(0)->mBranches[1]); }, 1, 1, 4, 1},
        {"solo item", [](DialogResource& r) { r.RemoveResItem(7); }, 1, 2, 6, 0},
        {"by name", [](DialogResource& r) { r.RemoveSoloItemByName(String("ITEM 1")); }, 1, 2, 6, 0},
        {"by uid", [](DialogResource& r) { r.RemoveItemByUID(70); }, 1, 2, 6, 0},
        {"dialog by uid", [](DialogResource& r) { r.RemoveDialogByUID(10); }, 0, 0, 1, 1},
        {"dialog by name", [](DialogResource& r) { r.RemoveDialogByName(String("Dialog 1")); }, 0, 0, 1, 1},
        {"unknown name", [](DialogResource& r) { r.RemoveDialogByName(String("nobody")); }, 1, 2, 7, 1},
    };
    // Counts start at 1 dialog, 2 branches, 7 items and 1 solo entry. Removing the second branch
    // takes its three items, 7 - 3 = 4, and removing the dialog takes six, 7 - 6 = 1. The names
    // passed in differ in case from the generated "item 1" and "dialog 1", so those rows also
    // require lookups that ignore case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogResource resource;
        // The dialog has to be built before the solo item: its six items use up ids 1 to 6, which
        // makes the solo item number 7, the id one row removes by literal.
        const Ptr<DialogDialog> dialog = AddTwoByThree(resource);
        // The uids 10 and 70 match no id in this resource, so a removal by uid that compared ids
        // instead would find nothing and fail its row.
        dialog->mUID = 10;
        const Ptr<DialogItem> solo = resource.AddNewSoloItem();
        solo->mUID = 70;
        ASSERT_EQ(solo->GetID(), 7);
        // The "second branch" row reads mBranches[1] without a check, so the length is settled
        // before the lambda runs.
        ASSERT_EQ(dialog->mBranches.GetSize(), 2);
        c.remove(resource);
        EXPECT_EQ(resource.GetResDialogs().size(), c.dialogs);
        EXPECT_EQ(resource.GetResBranches().size(), c.branches);
        EXPECT_EQ(resource.GetResItems().size(), c.items);
        EXPECT_EQ(size_t(resource.mSoloItems.GetSize()), c.soloListed);
    }
}

// A copy takes its ids from this resource's counters, for itself and each
// copied child, whatever resource the source belongs to.
TEST_F(DialogResourceEditing, CopiesTakeThisResourcesIds) {
    DialogResource source;
    // The source's counters sit far from the target's, so an id carried over from the source, such
    // as 500 or 900, can't be mistaken for one drawn from the target.
    source.miNextBranchID = 500;
    source.miNextItemID = 900;
    const Ptr<DialogDialog> from = AddTwoByThree(source);
    from->mName = String("quay");
    const Ptr<DialogBranch> branch = from->GetBranchAt(0);
    branch->mEnterScript = String("Enter()");
    // Made after the six ordinary items, this enter item has the highest item id in the source,
    // 906. In the copy it comes first.
    branch->AddNewEnterItem()->mName = String("arrive");

    DialogResource target;
    target.miNextBranchID = 20;
    target.miNextItemID = 40;
    Ptr<DialogBranch> copy;
    // The return value is the new id, and the optional second argument receives the object itself.
    EXPECT_EQ(target.AddResBranchCopy(branch.Get(), &copy), 20);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetResource(), &target);
    EXPECT_EQ(std::string(copy->mEnterScript), "Enter()");
    // Enter items are copied ahead of ordinary ones: the counter starts at 40, so the enter item
    // takes 40 and the three items take 41, 42 and 43. Changing the copy order would change these
    // ids.
    EXPECT_EQ(IdsOf(copy->mEnterItems), (std::vector<int32_t>{40}));
    EXPECT_EQ(IdsOf(copy->mItems), (std::vector<int32_t>{41, 42, 43}));
    EXPECT_EQ(std::string(target.GetResItem(40)->mName), "arrive");
    // The parent link is expected to point at the copied branch, not at the branch the item was
    // copied from.
    EXPECT_EQ(target.GetResItem(41)->mParentUID, int32_t(copy->mUID));
    // Six items and the enter item make seven; copying must not move children out of the source.
    EXPECT_EQ(source.GetResItems().size(), 7u) << "the source keeps its own";

    Ptr<DialogDialog> dialogCopy;
    // The dialog counter was left alone in the target, so the first dialog there gets 1 whatever
    // the branch and item counters hold.
    const int32_t dialogID = target.AddResDialogCopy(from.Get(), &dialogCopy);
    EXPECT_EQ(dialogID, 1);
    // A plain copy keeps its name as it is, unlike DuplicateDialog, which appends a number.
    EXPECT_EQ(std::string(dialogCopy->mName), "quay");
    EXPECT_EQ(dialogCopy->mBranches.GetSize(), 2) << "the copy's own START branch was replaced";
    // Checks that the listed ids resolve in the target without fixing their values.
    for (const int32_t id : dialogCopy->mBranches)
        EXPECT_TRUE(target.GetResBranch(id));
    // A null source yields 0, and the out argument may be left off.
    EXPECT_EQ(target.AddResItemCopy(nullptr), 0);
}

// Texts copy and take names like the other kinds: ids from this resource,
// in no list, and a null source takes no id.
TEST_F(DialogResourceEditing, TextsCopyAndTakeNames) {
    DialogResource source;
    source.miNextTextID = 300;
    const Ptr<DialogText> sign = source.AddNewText();
    sign->mName = String("sign");
    sign->mLangResProxy.mLangID = 17;
    sign->mUID = 5;

    DialogResource target;
    target.miNextTextID = 8;
    // Run before the real copy on purpose: if the null call advanced the counter, the next copy
    // would get 9 and not 8.
    EXPECT_EQ(target.AddResTextCopy(nullptr), 0);
    Ptr<DialogText> copy;
    EXPECT_EQ(target.AddResTextCopy(sign.Get(), &copy), 8) << "the null source took no id";
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetResource(), &target);
    // The map must hold the very object handed back, not a second one with equal fields.
    EXPECT_EQ(target.GetResText(8), copy);
    EXPECT_EQ(std::string(copy->mName), "sign");
    EXPECT_EQ(copy->mLangResProxy.mLangID, 17);
    EXPECT_EQ(copy->GetID(), 8);
    EXPECT_EQ(target.mTexts.GetSize(), 0) << "a copy is in no list";
    EXPECT_EQ(IdsOf(source.GetResTexts()), (std::vector<int32_t>{300})) << "the source keeps its own";

    Ptr<DialogText> named;
    // The copy used 8, so the named text draws 9 from the same counter, and the second "board"
    // below draws 10.
    EXPECT_EQ(target.AddResNamedText(String("board"), &named), 9);
    ASSERT_TRUE(named);
    EXPECT_EQ(std::string(named->mName), "board");
    EXPECT_EQ(named->GetResource(), &target);
    EXPECT_EQ(named->mDialogElemType, int32_t(DialogBase::eElemType_Text));
    EXPECT_EQ(target.mTexts.GetSize(), 0);
    EXPECT_EQ(target.AddResNamedText(String("board")), 10) << "names need not be unique";
    // The copy and the two named texts, 8, 9 and 10. They are held in the map although mTexts
    // stays empty.
    EXPECT_EQ(target.GetResTexts().size(), 3u);
}

// The tool operations, one row each: what they make and what they leave.
TEST_F(DialogResourceEditing, ToolOperations) {
    // run performs the operation and returns a text describing the outcome, so very different
    // operations can share one comparison.
    struct Case {
        const char* name;
        std::function<std::string(DialogResource&)> run;
        const char* expected;
    };
    // Walks the ordered lists, dialogs first, then solo items, then texts, and not the maps. The
    // result therefore shows list order, and an element that is in no list doesn't appear.
    auto names = [](DialogResource& r) {
        std::string out;
        for (int32_t i = 0; i < r.mDialogs.GetSize(); ++i)
            out += std::string(r.GetDialogAt(i)->mName) + ";";
        for (int32_t i = 0; i < r.mSoloItems.GetSize(); ++i)
            out += std::string(r.GetSoloItemAt(i)->mName) + ";";
        for (int32_t i = 0; i < r.mTexts.GetSize(); ++i)
            out += std::string(r.GetTextAt(i)->mName) + ";";
        return out;
    };
    const Case cases[] = {
        {"new dialogs", [&](DialogResource& r) { r.AddNewDialog(); r.AddNewDialog(); return names(r); },
         "dialog 1;dialog 2;"},
        {"new solo items", [&](DialogResource& r) { r.AddNewSoloItem(); r.AddNewSoloItem(); return names(r); },
         "item 1;item 2;"},
        {"new texts", [&](DialogResource& r) { r.AddNewText(); r.AddNewText(); return names(r); }, "text 1;text 2;"},
        {"free number", [&](DialogResource& r) {
             r.AddNewDialog();
             // The second dialog is made as "dialog 2" and then renamed, which frees that number.
             // The third takes the gap, where a number based on the count of dialogs would have
             // given 3.
             r.AddNewDialog()->mName = String("DIALOG 3");
             r.AddNewDialog();
             return names(r);
         }, "dialog 1;DIALOG 3;dialog 2;"},
        {"duplicate dialog", [&](DialogResource& r) {
             const Ptr<DialogDialog> quay = r.AddNewDialog();
             quay->mName = String("quay");
             // The number is appended to the source's name and goes up until the name is free:
             // "quay1" first, then "quay2" because "quay1" is now taken.
             r.DuplicateDialog(quay.Get());
             r.DuplicateDialog(quay.Get());
             return names(r);
         }, "quay;quay1;quay2;"},
        {"duplicate solo item", [&](DialogResource& r) {
             // The number follows the whole name with no space, so "item 1" with 1 appended
             // becomes "item 11".
             r.DuplicateSoloItem(r.AddNewSoloItem().Get());
             return names(r);
         }, "item 1;item 11;"},
        {"duplicate text", [&](DialogResource& r) {
             const Ptr<DialogText> sign = r.AddNewText();
             sign->mLangResProxy.mLangID = 4;
             r.DuplicateText(sign.Get());
             r.DuplicateText(sign.Get());
             // Index 2 is the second duplicate; its language id of 4 shows that the proxy is
             // copied along with the text.
             return names(r) + std::to_string(r.GetTextAt(2)->mLangResProxy.mLangID);
         }, "text 1;text 11;text 12;4"},
        {"duplicate of a null text", [&](DialogResource& r) {
             return names(r) + (r.DuplicateText(nullptr) ? "made" : "none") + std::to_string(r.GetResTexts().size());
         }, "none0"},
        {"new text after an unlisted one", [&](DialogResource& r) {
             // This text is in the map but not in mTexts, and names are checked for clashes
             // against the list. The new text may therefore also be called "text 1", which leaves
             // two texts in the map and one name in the list.
             r.AddResNamedText(String("text 1"));
             r.AddNewText();
             return names(r) + std::to_string(r.GetResTexts().size());
         }, "text 1;2"},
        {"duplicate of an unlisted name", [&](DialogResource& r) {
             Ptr<DialogItem> loose;
             r.AddResNamedItem(String("loose"), &loose);
             // The source is in no list, so its name counts as free and the duplicate keeps
             // "loose" without a number. The duplicate is listed even though its source isn't.
             r.DuplicateSoloItem(loose.Get());
             return names(r);
         }, "loose;"},
        {"removed text", [&](DialogResource& r) {
             r.AddNewText();
             r.AddNewText();
             r.RemoveTextByName(String("TEXT 1"));
             // The size of the map shows that the text is gone from the resource and not just from
             // the list.
             return names(r) + std::to_string(r.GetResTexts().size());
         }, "text 2;1"},
        {"task ids", [&](DialogResource& r) {
             // A dialog and an item share task id 4, and each lookup must return its own kind. An
             // unknown task id gives null.
             r.AddNewDialog()->mTaskID = 4;
             r.AddNewSoloItem()->mTaskID = 4;
             return std::string(r.FindDialogByTaskID(4)->mName) + ";" + std::string(r.FindItemByTaskID(4)->mName) +
                    ";" + (r.FindDialogByTaskID(5) ? "found" : "none");
         }, "dialog 1;item 1;none"},
        {"moves", [&](DialogResource& r) {
             const Ptr<DialogDialog> first = r.AddNewDialog();
             r.AddNewDialog();
             const Ptr<DialogText> text = r.AddNewText();
             // Passing false moves an element one place towards the end. The first call swaps the
             // two dialogs; the second finds the dialog already last and reports that nothing
             // moved.
             const bool moved = r.MoveDialog(first.Get(), false);
             const bool edge = r.MoveDialog(first.Get(), false);
             // A lone text has no neighbour to change places with, so the call returns false.
             const bool alone = r.MoveText(text.Get(), true);
             return names(r) + (moved ? "moved" : "stayed") + (edge ? " moved" : " stayed") +
                    (alone ? " moved" : " stayed");
         }, "dialog 2;dialog 1;text 1;moved stayed stayed"},
        {"replace language ids", [&](DialogResource& r) {
             r.AddNewSoloItem()->mDispTextProxy.mLangID = 5;
             r.AddNewSoloItem()->mDispTextProxy.mLangID = 6;
             r.AddNewText()->mLangResProxy.mLangID = 5;
             // Solo items and texts holding 5 change to 9, while the item holding 6 is left as it
             // was.
             r.ReplaceLanguageIDs(5, 9);
             return std::to_string(r.GetSoloItemAt(0)->mDispTextProxy.mLangID) + "," +
                    std::to_string(r.GetSoloItemAt(1)->mDispTextProxy.mLangID) + "," +
                    std::to_string(r.GetTextAt(0)->mLangResProxy.mLangID) + "," +
                    std::to_string(r.CountLanguageIDUses(9));
         }, "9,6,9,0"},
        {"clear", [&](DialogResource& r) {
             AddTwoByThree(r);
             r.AddNewText();
             r.Clear();
             // The sizes are unsigned and can't cancel out, so a sum of 0 means that these four
             // maps are empty.
             return std::to_string(r.GetResDialogs().size() + r.GetResBranches().size() + r.GetResItems().size() +
                                   r.GetResTexts().size());
         }, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogResource resource;
        EXPECT_EQ(c.run(resource), c.expected);
    }
}

// Duplicated solo items and texts take a number only while their
// preference says so.
TEST_F(DialogResourceEditing, DuplicatePostfixFollowsThePreference) {
    struct Case {
        // Picks the kind to duplicate, separately from the key, so that rows can pair one kind
        // with the other kind's preference. Those rows still expect the number, which shows that
        // the two settings are independent.
        bool texts;   // else solo items
        const char* key;
        // An int and not a bool, because a missing key is a case of its own: it must behave like
        // 1, not like 0.
        int preference;   // -1 absent
        const char* names;
    };
    const Case cases[] = {
        {false, "Dialog - Postfix Solo Items", -1, "item 1;item 11;"},
        {false, "Dialog - Postfix Solo Items", 1, "item 1;item 11;"},
        {false, "Dialog - Postfix Solo Items", 0, "item 1;item 1;"},
        {false, "Dialog - Postfix Text Items", 0, "item 1;item 11;"},
        {true, "Dialog - Postfix Text Items", -1, "text 1;text 11;"},
        {true, "Dialog - Postfix Text Items", 1, "text 1;text 11;"},
        {true, "Dialog - Postfix Text Items", 0, "text 1;text 1;"},
        {true, "Dialog - Postfix Solo Items", 0, "text 1;text 11;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.preference);
        // Preferences are created and released within the row, so a key set to false here can't
        // carry over into the next one.
        CreatePreferences();
        if (c.preference >= 0)
            GetPreferences()->SetKeyValue(Symbol(c.key), c.preference == 1);
        DialogResource resource;
        std::string names;
        if (c.texts) {
            resource.DuplicateText(resource.AddNewText().Get());
            for (int32_t i = 0; i < resource.mTexts.GetSize(); ++i)
                names += std::string(resource.GetTextAt(i)->mName) + ";";
        } else {
            resource.DuplicateSoloItem(resource.AddNewSoloItem().Get());
            for (int32_t i = 0; i < resource.mSoloItems.GetSize(); ++i)
                names += std::string(resource.GetSoloItemAt(i)->mName) + ";";
        }
        // With the preference off, the duplicate is still made and listed, but under the same name
        // as its source.
        EXPECT_EQ(names, c.names);
        ReleasePreferences();
    }
}

TEST_F(DialogResourceEditing, ToolPreferenceDefaults) {
    // A local set is filled directly, so the defaults are checked without the engine's preferences
    // being created.
    PropertySet set;
    BuildToolDialogPrefs(set);
    struct Case {
        const char* key;
        bool value;
    };
    const Case cases[] = {{"Default Branch Background Chore Persist Across Jumps", true},
                          {"Dialog - Postfix Solo Items", true},
                          {"Dialog - Postfix Text Items", true},
                          {"Cut/Paste Between Editors Warning On", true},
                          {"Suppress post-localization edit warning", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts as the opposite of the expected value, so a lookup that reports success without
        // writing anything fails the next check.
        bool value = !c.value;
        EXPECT_TRUE(set.GetKeyValue<bool>(Symbol(c.key), value));
        EXPECT_EQ(value, c.value);
    }
    DialogItem::EnumPlaybackMode mode;
    // Any value other than the expected 0 would do here; it proves that the lookup really wrote
    // the mode.
    mode.mVal = 5;
    EXPECT_TRUE(set.GetKeyValue(Symbol("Default Item Playback Mode"), mode));
    EXPECT_EQ(mode.mVal, 0);
}

} // namespace
