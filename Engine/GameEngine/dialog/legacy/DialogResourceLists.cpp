/*
 * Walks a dialog resource through its accessors and gathers what it finds into vectors of strings
 * or note entries. ForEachListed drives the walk over the top-level lists; the chore report then
 * descends from dialogs through branches and items to exchanges, carrying a location prefix that
 * grows at each level. Note entries come another way, from a collect request that searches the
 * item by its class description.
 */
#include "GameEngine/dialog/legacy/DialogResourceLists.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/CollectObjectsRequest.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/dialog/legacy/Note.h"

#include <string>

namespace {

// Visits the element at each index of a top-level list that has one.
template <class Element, class Visit>
void ForEachListed(const DArray<int32_t>& list, Ptr<Element> (DialogResource::*at)(int32_t) const,
                   const DialogResource& resource, Visit&& visit) {
    // The accessor takes the position in the list, not the id stored there, so `at` must be the
    // accessor that belongs to `list`.
    for (int32_t i = 0; i < list.GetSize(); ++i)
        if (const Ptr<Element> element = (resource.*at)(i))
            visit(*element);
}

// An unset handle is answered without a load. A set one is asked to load, so running the report
// can bring in the chores it checks.
bool ChoreIsMissing(const DialogExchange& exchange) {
    return exchange.mhChore.IsEmpty() || !exchange.mhChore.EnsureLoaded();
}

// Adds `where` followed by the position of each exchange of the item
// without its chore.
void AddMissingChores(const DialogItem& item, const String& where, std::vector<String>& lines) {
    // Numbers count slots, including those without an exchange: if slot 0 is fine, slot 1 is empty
    // and slot 2 lacks its chore, the line says 3.
    for (int32_t i = 0; i < item.mExchanges.GetSize(); ++i) {
        const Ptr<DialogExchange> exchange = item.GetExchangeAt(i);
        if (exchange && ChoreIsMissing(*exchange))
            lines.push_back(where + "\t EXCHANGE NUMBER: " + String(std::to_string(i + 1).c_str()));
    }
}

} // namespace

std::vector<String> ListDialogResourceNames(const DialogResource& resource, const String& kind) {
    const bool bAll = kind.empty();
    std::vector<String> names;
    // Generic, because it is handed dialogs, solo items and texts in turn; each has an mName.
    const auto add = [&names](const auto& element) { names.push_back(element.mName); };
    // These are separate tests, not an else chain, so that an empty kind passes all three. Their
    // order is the order of the result.
    if (bAll || kind.EqualsLowerCase(String("interactive")))
        ForEachListed(resource.mDialogs, &DialogResource::GetDialogAt, resource, add);
    if (bAll || kind.EqualsLowerCase(String("solo")))
        ForEachListed(resource.mSoloItems, &DialogResource::GetSoloItemAt, resource, add);
    if (bAll || kind.EqualsLowerCase(String("text")))
        ForEachListed(resource.mTexts, &DialogResource::GetTextAt, resource, add);
    return names;
}

std::vector<String> ListMissingChores(const DialogResource& resource, const String& fileName) {
    const String file = String("FILE: ") + fileName;
    std::vector<String> lines;
    ForEachListed(resource.mDialogs, &DialogResource::GetDialogAt, resource, [&](const DialogDialog& dialog) {
        for (int32_t b = 0; b < dialog.mBranches.GetSize(); ++b) {
            const Ptr<DialogBranch> branch = dialog.GetBranchAt(b);
            if (!branch)
                continue;
            // An exchange in second place might give "FILE: a.dlg", "DIALOG: Intro", "BRANCH:
            // Start", "ITEM: Hello", "EXCHANGE NUMBER: 2", joined by a tab and a space.
            const String where = file + "\t DIALOG: " + dialog.mName + "\t BRANCH: " + branch->mName;
            // Pairs each list with its label by reference, without copying the arrays; the row
            // order sets the report order.
            const struct {
                const DArray<int32_t>& mList;
                const char* mLabel;
            } lists[] = {{branch->mEnterItems, "\t ENTER ITEM: "},
                         {branch->mItems, "\t ITEM: "},
                         {branch->mExitItems, "\t EXIT ITEM: "}};
            for (const auto& list : lists)
                for (int32_t i = 0; i < list.mList.GetSize(); ++i)
                    if (const Ptr<DialogItem> item = branch->GetItemAt(list.mList, i))
                        AddMissingChores(*item, where + list.mLabel + item->mName, lines);
        }
    });
    ForEachListed(resource.mSoloItems, &DialogResource::GetSoloItemAt, resource, [&](const DialogItem& item) {
        AddMissingChores(item, file + "\t SOLO ITEM: " + item.mName, lines);
    });
    return lines;
}

std::vector<DialogNoteText> ListItemNotes(DialogItem& item) {
    std::vector<DialogNoteText> entries;
    CollectObjectsRequest request(GetMetaClassDescription<NoteCollection>());
    // The description must be that of the object passed, since it tells the search how to read the
    // item's members.
    request.Collect(&item, GetMetaClassDescription<DialogItem>());
    if (!request.mpResults)
        return entries;
    for (int32_t c = 0; c < request.mpResults->GetSize(); ++c) {
        // The cast is unchecked and relies on the request having been made for NoteCollection;
        // change the two together.
        const auto* const notes = static_cast<const NoteCollection*>((*request.mpResults)[c]);
        for (const auto& [id, note] : notes->GetNotes()) {
            if (!note)
                continue;
            // Category and text are copied out, so the result stays valid after the item is gone.
            for (int32_t e = 0; e < note->mEntries.GetSize(); ++e)
                if (const Note::Entry* const entry = note->mEntries[e].Get())
                    entries.push_back(DialogNoteText{entry->mCategory, entry->mText});
        }
    }
    return entries;
}
