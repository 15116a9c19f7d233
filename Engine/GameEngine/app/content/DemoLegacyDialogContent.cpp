/*
 * Builds a language database and a dialog resource in memory and writes each as its own file. The
 * two are tied by line id: the database holds the text under the id, while the dialog's lines and
 * its text element hold only the id. BuildBook works from the top down, because an element has to
 * be numbered before its children can copy that number as their parent.
 */
#include "DemoLegacyDialogContent.h"

#include "DemoContentFiles.h"

#include <cstring>

#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/language/LanguageDatabase.h"

#include <initializer_list>

namespace DemoLegacyDialog {

namespace {

// The authoring tool gives every element an identifier of its own; the
// children name their parents by it.
class Identifiers {
public:
    // Numbers run from 1 in call order. A null element takes no number and comes back as null, so
    // a creation call can be wrapped directly and checked afterwards. The raw pointer outlives the
    // Ptr passed in, so the element's owner has to keep it alive.
    template <class Element>
    Element* Mark(const Ptr<Element>& element) {
        if (element)
            element->mUID = mNext++;
        return element.Get();
    }

private:
    uint32_t mNext = 1;
};

// An exchange of one line, spoken in the item.
bool AddSpokenLine(Identifiers& ids, DialogItem& item, int32_t line) {
    const Ptr<DialogExchange> exchange = item.AddNewExchange();
    if (!ids.Mark(exchange))
        return false;
    DialogLine* const spoken = ids.Mark(exchange->AddNewLine());
    if (!spoken)
        return false;
    spoken->mLangResProxy.mLangID = line;
    return true;
}

// An item of the branch's list, named, with one spoken line when it has
// one (a line id of 0 speaks nothing).
DialogItem* AddItem(Identifiers& ids, DialogBranch& branch, const Ptr<DialogItem>& made, const char* name,
                    int32_t line) {
    DialogItem* const item = ids.Mark(made);
    if (!item)
        return nullptr;
    item->mName = name;
    // Copies the branch's number, so the branch must have been marked before its items are added.
    item->mParentUID = int32_t(branch.mUID);
    if (line != 0 && !AddSpokenLine(ids, *item, line))
        return nullptr;
    return item;
}

// The dialog, its branches and their items; the solo item and the text.
bool BuildBook(DialogResource& resource) {
    Identifiers ids;
    DialogDialog* const dialog = ids.Mark(resource.AddNewDialog());
    if (!dialog)
        return false;
    dialog->mName = kDialogName;
    // A new dialog starts with its START branch.
    DialogBranch* const start = ids.Mark(dialog->GetStartBranch());
    // With the present calls the dialog is 1, START 2 and boats 3; the greeting's item, exchange
    // and line then take 4, 5 and 6. Adding or moving a call renumbers everything after it.
    DialogBranch* const boats = ids.Mark(dialog->AddNewBranch());
    if (!start || !boats)
        return false;
    start->mName = kStartBranch;
    boats->mName = kBoatsBranch;
    for (DialogBranch* const branch : {start, boats})
        branch->mParentUID = int32_t(dialog->mUID);
    DialogItem* const greeting = AddItem(ids, *start, start->AddNewEnterItem(), kGreetingItem, kLines[0].mId);
    DialogItem* const askBoats = AddItem(ids, *start, start->AddNewItem(), kBoatsChoice, 0);
    DialogItem* const askTide = AddItem(ids, *start, start->AddNewItem(), kTideChoice, kLines[1].mId);
    DialogItem* const lamp = AddItem(ids, *boats, boats->AddNewEnterItem(), kLampItem, kLines[2].mId);
    // A null here means that the item, its exchange or its line could not be made.
    if (!greeting || !askBoats || !askTide || !lamp)
        return false;
    // The link is by name, so it has to equal the name given to the boats branch above.
    askBoats->mBranchLink = kBoatsBranch;
    askTide->mExitTrigger = kExitDialog;

    DialogItem* const solo = ids.Mark(resource.AddNewSoloItem());
    if (!solo)
        return false;
    solo->mName = kSoloItemName;
    // A failure here is only remembered: the text is still made, and the result is returned at the
    // end.
    bool bBuilt = AddSpokenLine(ids, *solo, kLines[3].mId);
    DialogText* const text = ids.Mark(resource.AddNewText());
    if (!text)
        return false;
    text->mName = kTextName;
    text->GetLangResProxy().mLangID = kLines[4].mId;
    return bBuilt;
}

} // namespace

bool WriteDialogBook(const std::string& folder) {
    LanguageDatabase database;
    database.mName = "english";
    for (const Line& line : kLines) {
        LanguageResource& entry = database.mLanguageResources[line.mId];
        entry.SetID(line.mId);
        entry.SetPrefix(String(kSpeaker));
        entry.SetText(String(line.mText));
        entry.ClearModified();
    }
    DialogResource book;
    const bool bBuilt = BuildBook(book);
    const bool bDatabase = WriteObject(folder, kDatabaseName, database);
    // An incomplete book is never written, though the database has been by then. A failed database
    // does not stop the book from being written, but the result is still false.
    return bBuilt && WriteObject(folder, kDialogResourceName, book) && bDatabase;
}

} // namespace DemoLegacyDialog
