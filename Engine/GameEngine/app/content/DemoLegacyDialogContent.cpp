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
bool AddSpokenLine(DialogResource& resource, Identifiers& ids, DialogItem& item, int32_t line) {
    Ptr<DialogExchange> exchange;
    item.mExchanges.Append(resource.AddResExchange(&exchange));
    if (!ids.Mark(exchange))
        return false;
    exchange->mParentUID = int32_t(item.mUID);
    DialogLine* const spoken = ids.Mark(exchange->AddNewLine());
    if (!spoken)
        return false;
    spoken->mLangResProxy.mLangID = line;
    return true;
}

// The dialog, its branches and their items; the solo item and the text.
bool BuildBook(DialogResource& resource) {
    Identifiers ids;
    DialogDialog* const dialog = ids.Mark(resource.AddNewDialog());
    if (!dialog)
        return false;
    dialog->mName = kDialogName;
    const struct {
        const char* mName;
        std::initializer_list<int32_t> mLines;
    } branches[] = {
        {kStartBranch, {kLines[0].mId, kLines[1].mId}},
        {kBoatsBranch, {kLines[2].mId}},
    };
    bool bBuilt = true;
    for (const auto& made : branches) {
        // A new dialog starts with its START branch: the first one made.
        DialogBranch* const branch =
            ids.Mark(std::strcmp(made.mName, kStartBranch) == 0 ? dialog->GetStartBranch() : dialog->AddNewBranch());
        if (!branch)
            return false;
        branch->mName = made.mName;
        branch->mParentUID = int32_t(dialog->mUID);
        for (const int32_t line : made.mLines) {
            DialogItem* const item = ids.Mark(branch->AddNewItem());
            bBuilt = item && AddSpokenLine(resource, ids, *item, line) && bBuilt;
        }
    }
    DialogItem* const solo = ids.Mark(resource.AddNewSoloItem());
    if (!solo)
        return false;
    solo->mName = kSoloItemName;
    bBuilt = AddSpokenLine(resource, ids, *solo, kLines[3].mId) && bBuilt;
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
    return bBuilt && WriteObject(folder, kDialogResourceName, book) && bDatabase;
}

} // namespace DemoLegacyDialog
