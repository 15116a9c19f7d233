#pragma once

// Lists read off a legacy dialog resource for scripts: the names of its
// top-level elements, the exchanges whose chore is missing, and the note
// entries of a solo item. Ids that name no element are passed over.

#include "GameEngine/core/String.h"

#include <vector>

class DialogItem;
class DialogResource;

// The top-level names, dialogs first, then solo items, then texts, each
// in its list's order. `kind` ("interactive", "solo" or "text", letter case
// ignored) keeps one of the three; empty keeps all, anything else none.
std::vector<String> ListDialogResourceNames(const DialogResource& resource, const String& kind);

// One line per exchange whose chore is unset or does not load: those of
// every dialog's branches (enter items, items, exit items, each in order),
// then those of the solo items. A line names the resource, the dialog,
// branch and item (by its list) or the solo item, and the exchange's
// position in its item from 1, each part led by a tab but the first. The
// resource is named `fileName`.
std::vector<String> ListMissingChores(const DialogResource& resource, const String& fileName);

struct DialogNoteText {
    String mCategory;
    String mText;
};
// Every entry of every note the item reaches through its exchanges (notes
// by ascending id, entries in order), in the order its description
// collects the note collections.
std::vector<DialogNoteText> ListItemNotes(DialogItem& item);
