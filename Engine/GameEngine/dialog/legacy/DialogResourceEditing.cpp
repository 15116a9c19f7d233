// Creating, copying, removing and moving the elements of a dialog resource,
// and the operations the authoring tools use.

#include "GameEngine/dialog/legacy/DialogIDList.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogResourceKinds.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/services/EnginePreferences.h"

#include <set>
#include <vector>

// The removal of one element and its subtree; an id the kind does not hold
// changes nothing.
template <class T>
void DialogResourceRemoveElement(DialogResource& resource, int32_t id, DArray<int32_t>* list) {
    DialogResource::ElementMap<T>& map = DialogResourceKind<T>::Map(resource);
    const auto found = map.find(id);
    // An unknown id ends the call before anything changes, so a caller may pass an id that was
    // already removed, or the 0 that the ID lookups answer for an absent element.
    if (found == map.end())
        return;
    T* const element = found->second;
    // Erasing only drops the map's pointer; the element itself lives until the Delete below.
    // Taking it out first means that no lookup made while the children are being removed can
    // return an element that is half torn down. RemoveChildren must run before Delete because it
    // needs the element's own child ids.
    map.erase(found);
    if (DialogBase* const base = DialogResourceKind<T>::Base(element))
        base->RemoveChildren();
    DialogResourceKind<T>::Delete(element);
    // Callers pass null for kinds without a top-level list. An item that is a child rather than a
    // solo item is not in the list, so this step has nothing to take out for it.
    if (list)
        DialogIDList::RemoveAll(*list, id);
}

// The template's body stands in this source file, so other source files that use it for these
// three kinds need the instantiations to link. Dialogs, branches and items are instantiated
// through the RemoveRes methods below.
template void DialogResourceRemoveElement<DialogExchange>(DialogResource&, int32_t, DArray<int32_t>*);
template void DialogResourceRemoveElement<DialogLine>(DialogResource&, int32_t, DArray<int32_t>*);
template void DialogResourceRemoveElement<DialogText>(DialogResource&, int32_t, DArray<int32_t>*);

// Counts upward and takes the first free number, so gaps are filled: with prefix "item " and the
// names "item 1" and "ITEM 3" the answer is "item 2". The space belongs to the prefix; none is
// added here. The loop ends because k names can block at most k candidates.
String MakeUniqueChildName(const char* prefix, const std::vector<String>& names) {
    for (int32_t n = 1;; ++n) {
        String candidate(prefix);
        candidate += String::FromInt(n);
        bool taken = false;
        for (const String& name : names)
            taken = taken || name.EqualsLowerCase(candidate);
        if (!taken)
            return candidate;
    }
}

// ---- Creating and copying -----------------------------------------------------------------

int32_t DialogResource::AddResDialog(Ptr<DialogDialog>* out) { return DialogResourceAddElement(*this, out); }
// The kind is deduced from the type of `out`, not its value, so a null `out` still creates a
// branch.
int32_t DialogResource::AddResBranch(Ptr<DialogBranch>* out) { return DialogResourceAddElement(*this, out); }
int32_t DialogResource::AddResItem(Ptr<DialogItem>* out) { return DialogResourceAddElement(*this, out); }

int32_t DialogResource::AddResNamedItem(const String& name, Ptr<DialogItem>* out) {
    return DialogResourceAddElement(*this, out, name);
}

int32_t DialogResource::AddResNamedText(const String& name, Ptr<DialogText>* out) {
    return DialogResourceAddElement(*this, out, name);
}

int32_t DialogResource::AddResDialogCopy(const DialogDialog* source, Ptr<DialogDialog>* out) {
    return DialogResourceAddCopy(*this, source, out);
}

int32_t DialogResource::AddResBranchCopy(const DialogBranch* source, Ptr<DialogBranch>* out) {
    return DialogResourceAddCopy(*this, source, out);
}

int32_t DialogResource::AddResItemCopy(const DialogItem* source, Ptr<DialogItem>* out) {
    return DialogResourceAddCopy(*this, source, out);
}

int32_t DialogResource::AddResTextCopy(const DialogText* source, Ptr<DialogText>* out) {
    return DialogResourceAddCopy(*this, source, out);
}

// ---- Removing -----------------------------------------------------------------------------

void DialogResource::RemoveResDialog(int32_t id) { DialogResourceRemoveElement<DialogDialog>(*this, id, &mDialogs); }
void DialogResource::RemoveResBranch(int32_t id) { DialogResourceRemoveElement<DialogBranch>(*this, id, nullptr); }
// Items are the one kind that may be either a child or top-level, so the solo list is passed for
// both cases.
void DialogResource::RemoveResItem(int32_t id) { DialogResourceRemoveElement<DialogItem>(*this, id, &mSoloItems); }

// ---- Moving -------------------------------------------------------------------------------

namespace {

// An id of 0 means that the element is not in this resource. Up is towards the front: in the list
// 4, 7, 9, moving 7 up gives 7, 4, 9. No bounds are checked here; an id missing from the list and
// a move past either end are left to SwapWithNeighbour.
bool MoveInList(DArray<int32_t>& list, int32_t id, bool up) {
    if (id == 0)
        return false;
    return DialogIDList::SwapWithNeighbour(list, DialogIDList::IndexOf(list, id), up ? -1 : 1);
}

} // namespace

// The first kind that knows the uid decides, and its result is final. The item lookup covers child
// items as well as solo ones, so a child item's uid ends the search without the texts being tried.
bool DialogResource::MoveTopLevelElement(uint32_t uid, bool up) {
    if (const Ptr<DialogDialog> dialog = FindDialogByUID(uid))
        return MoveDialog(dialog.Get(), up);
    if (const Ptr<DialogItem> item = FindItemByUID(uid))
        return MoveSoloItem(item.Get(), up);
    if (const Ptr<DialogText> text = FindTextByUID(uid))
        return MoveText(text.Get(), up);
    return false;
}

// The id is found by address, so a dialog that belongs to another resource gives 0 and nothing
// moves.
bool DialogResource::MoveDialog(const DialogDialog* dialog, bool up) {
    return MoveInList(mDialogs, GetDialogID(dialog), up);
}

bool DialogResource::MoveSoloItem(const DialogItem* item, bool up) {
    return MoveInList(mSoloItems, GetItemID(item), up);
}

bool DialogResource::MoveText(const DialogText* text, bool up) { return MoveInList(mTexts, GetTextID(text), up); }

// ---- Tool operations ----------------------------------------------------------------------

namespace {

template <class T>
std::vector<String> ListedNames(const DialogResource::ElementMap<T>& map, const DArray<int32_t>& list) {
    // Names come out in list order. Ids without an element are skipped, which matters after Clear,
    // since that empties the maps but leaves the lists. Elements outside the list, such as child
    // items, do not reserve their names.
    std::vector<String> names;
    for (const int32_t id : list) {
        const auto found = map.find(id);
        if (found != map.end())
            names.push_back(found->second->mName);
    }
    return names;
}

// The source's name when no listed element has it; else, with postfix,
// the name followed by the lowest free 1, 2, ...
String DuplicateName(const String& source, std::vector<String> names, bool postfix) {
    auto taken = [&names](const String& candidate) {
        for (const String& name : names) {
            if (name.EqualsLowerCase(candidate))
                return true;
        }
        return false;
    };
    // With postfix off the source's name is returned even when it is taken, so listed elements can
    // then share a name.
    if (!postfix || !taken(source))
        return source;
    // The number is joined to the whole source name without a space, and digits already there are
    // not parsed. With "intro" and "intro1" listed, copying "intro" gives "intro2", while copying
    // "intro1" gives "intro11".
    for (int32_t n = 1;; ++n) {
        String candidate = source;
        candidate += String::FromInt(n);
        if (!taken(candidate))
            return candidate;
    }
}

bool PreferenceOn(const char* key) {
    // Starts as true so that the answer stays true when there are no preferences or the key is
    // absent.
    bool value = true;
    if (PropertySet* const preferences = GetPreferences())
        preferences->GetKeyValue<bool>(Symbol(key), value);
    return value;
}

// A copy of the source appended to the list, named as DuplicateName says;
// the number is added while the preference is on (always without one).
template <class T>
Ptr<T> DuplicateListed(DialogResource& resource, const T* source, DArray<int32_t>& list, const char* postfixKey) {
    if (!source)
        return Ptr<T>();
    // The name is chosen before the copy joins the list, otherwise the copy could block its own
    // name. Only this resource's listed names count, so a source from another resource keeps its
    // name unless it clashes here. A null key skips the preference and always allows the number.
    const String name = DuplicateName(source->mName, ListedNames(DialogResourceKind<T>::Map(resource), list),
                                      !postfixKey || PreferenceOn(postfixKey));
    Ptr<T> copy;
    list.Append(DialogResourceAddCopy(resource, source, &copy));
    // Set last, because filling the copy from its source must not overwrite the chosen name.
    copy->mName = name;
    return copy;
}

template <class T>
T* FindByTask(const DialogResource::ElementMap<T>& map, uint32_t taskID) {
    // Scans the whole map, listed or not; when several elements share a task id, the lowest
    // element id wins.
    for (const auto& [id, element] : map) {
        if (element->mTaskID == taskID)
            return element;
    }
    return nullptr;
}

} // namespace

Ptr<DialogDialog> DialogResource::AddNewDialog() {
    const String name = MakeUniqueChildName("dialog ", ListedNames(mResDialogs, mDialogs));
    Ptr<DialogDialog> dialog;
    // AddResDialog takes no name, so it is set afterwards; solo items and texts receive theirs on
    // creation.
    mDialogs.Append(AddResDialog(&dialog));
    dialog->mName = name;
    return dialog;
}

Ptr<DialogItem> DialogResource::AddNewSoloItem() {
    const String name = MakeUniqueChildName("item ", ListedNames(mResItems, mSoloItems));
    Ptr<DialogItem> item;
    mSoloItems.Append(AddResNamedItem(name, &item));
    return item;
}

Ptr<DialogText> DialogResource::AddNewText() {
    const String name = MakeUniqueChildName("text ", ListedNames(mResTexts, mTexts));
    Ptr<DialogText> text;
    mTexts.Append(AddResNamedText(name, &text));
    return text;
}

Ptr<DialogDialog> DialogResource::DuplicateDialog(const DialogDialog* source) {
    return DuplicateListed(*this, source, mDialogs, nullptr);
}

Ptr<DialogItem> DialogResource::DuplicateSoloItem(const DialogItem* source) {
    return DuplicateListed(*this, source, mSoloItems, "Dialog - Postfix Solo Items");
}

Ptr<DialogText> DialogResource::DuplicateText(const DialogText* source) {
    return DuplicateListed(*this, source, mTexts, "Dialog - Postfix Text Items");
}

void DialogResource::RemoveDialogByName(const String& name) {
    if (const Ptr<DialogDialog> dialog = FindDialogByName(name))
        RemoveResDialog(GetDialogID(dialog.Get()));
}

void DialogResource::RemoveDialogByUID(uint32_t uid) {
    if (const Ptr<DialogDialog> dialog = FindDialogByUID(uid))
        RemoveResDialog(GetDialogID(dialog.Get()));
}

// Removes only the first listed match, invisible items included. Later items of the same name
// stay.
void DialogResource::RemoveSoloItemByName(const String& name) {
    if (const Ptr<DialogItem> item = FindSoloItemByName(name))
        RemoveResItem(GetItemID(item.Get()));
}

// Reaches child items as well as solo ones, unlike removal by name.
void DialogResource::RemoveItemByUID(uint32_t uid) {
    if (const Ptr<DialogItem> item = FindItemByUID(uid))
        RemoveResItem(GetItemID(item.Get()));
}

Ptr<DialogDialog> DialogResource::FindDialogByTaskID(uint32_t taskID) const {
    return Ptr<DialogDialog>(FindByTask(mResDialogs, taskID));
}

Ptr<DialogItem> DialogResource::FindItemByTaskID(uint32_t taskID) const {
    return Ptr<DialogItem>(FindByTask(mResItems, taskID));
}

namespace {

// Every element that holds a language reference: the items (their display
// texts), then the exchanges, lines and texts, each kind in id order.
void ForEachProxyOwner(DialogResource& resource, const DialogProxyVisitor& visit) {
    // Dialogs and branches are not visited. The visitor gets both the element and its reference,
    // and callers use whichever they need. It must not add or remove elements, since the maps are
    // being iterated.
    for (const auto& [id, item] : resource.GetResItems())
        visit(*item, item->mDispTextProxy);
    DialogResourceForEachOtherProxyOwner(resource, visit);
}

} // namespace

void DialogResource::ReplaceLanguageIDs(int32_t from, int32_t to) {
    ForEachProxyOwner(*this, [&](DialogBase&, LanguageResourceProxy& proxy) {
        if (proxy.mLangID == from)
            proxy.mLangID = to;
    });
}

// Tallies every id of the resource and then picks one, so each call costs a full pass. The tally
// is made per visit, so an element visited twice would count double.
int32_t DialogResource::CountLanguageIDUses(int32_t id) {
    DialogLanguageIDCounts counts;
    ForEachProxyOwner(*this, [&](DialogBase& element, LanguageResourceProxy&) {
        element.CountLanguageIDs(counts, false, false);
    });
    const auto found = counts.find(id);
    return found == counts.end() ? 0 : found->second;
}

void DialogResource::CollectLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded) {
    ForEachProxyOwner(*this, [&](DialogBase& element, LanguageResourceProxy&) {
        element.CollectLanguageIDs(ids, displayTextsExcluded, false);
    });
}

int32_t DialogResource::ReleaseLanguageIDs() {
    // The ids are taken first, so that every reference to a shared entry
    // lets it go, not only the first one to reach it.
    std::set<int32_t> held;
    ForEachProxyOwner(*this, [&](DialogBase&, LanguageResourceProxy& proxy) {
        if (proxy.HasResource())
            held.insert(proxy.mLangID);
    });
    int32_t released = 0;
    ForEachProxyOwner(*this, [&](DialogBase&, LanguageResourceProxy& proxy) {
        if (held.count(proxy.mLangID) == 0)
            return;
        // Example: two references share id 500. The first visit releases the entry and counts 1;
        // the second finds no entry, but 500 is in `held`, so it becomes -1 without counting
        // again. Ids that had no entry at the start are not in `held` and stay as they are.
        if (!proxy.HasResource())
            proxy.mLangID = -1;   // released through another reference
        else if (proxy.ReleaseEntry())
            ++released;
    });
    return released;
}

int32_t CollectAllDialogLanguageIDs(DArray<int32_t>& ids, bool displayTextsExcluded) {
    const String mask = String("*.") + DialogResource::kExtension;
    ResourceNameSet names;
    GetAllResourceNames(names, &mask);
    int32_t read = 0;
    for (const String& name : names) {
        const Handle<DialogResource> handle{Symbol(name)};
        // A resource that does not load is skipped and not counted. `ids` is never cleared, so
        // results gather behind whatever the caller already had in it.
        if (DialogResource* const resource = handle.Get()) {
            resource->CollectLanguageIDs(ids, displayTextsExcluded);
            ++read;
        }
    }
    return read;
}

Handle<DialogResource> DialogResource::GetResourceHandle() const { return Handle<DialogResource>(Symbol(mResourceName)); }

void BuildToolDialogPrefs(PropertySet& set) {
    set.SetKeyValue(Symbol("Default Item Playback Mode"), DialogItem::EnumPlaybackMode());
    set.SetKeyValue(Symbol("Default Branch Background Chore Persist Across Jumps"), true);
    // This key and the next must match the strings passed by DuplicateSoloItem and DuplicateText
    // exactly. With a different spelling PreferenceOn would not find the key and would answer true
    // whatever the user had set.
    set.SetKeyValue(Symbol("Dialog - Postfix Solo Items"), true);
    set.SetKeyValue(Symbol("Dialog - Postfix Text Items"), true);
    set.SetKeyValue(Symbol("Cut/Paste Between Editors Warning On"), true);
    set.SetKeyValue(Symbol("Suppress post-localization edit warning"), false);
}

void CreateToolDialogPrefs(ResourceConcreteLocation& location, Handle<PropertySet>& out) {
    static const String kFileName("tool_dialog.prop");
    PropertySet defaults;
    BuildToolDialogPrefs(defaults);
    LoadToolPropertySet(location, kFileName, defaults, out);
}
