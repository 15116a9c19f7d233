/*
 * Supplies the per-kind hooks for exchanges, lines and texts in a place where those three classes
 * are complete, so code that includes only the kinds header can still make, convert and delete
 * them. On the same id maps it builds the resource's own methods for finding, adding and removing
 * these elements. Lookups by id go straight to a kind's map, while those by identifier, name or
 * pointer scan. Lookups that find nothing answer an empty Ptr, or 0 where an id is asked for.
 */
#include "GameEngine/dialog/legacy/DialogResourceKinds.h"

#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogText.h"


DialogBase* DialogResourceKind<DialogExchange>::Base(DialogExchange* element) { return element; }
// Unlike DialogResourceAddElement, this takes no id and enters the element in no map; whoever
// reads into it must store or delete it.
DialogExchange* DialogResourceKind<DialogExchange>::MakeForRead() { return new DialogExchange(); }
// The delete has to be compiled where the class is complete, or the destructor would not be run
// properly.
void DialogResourceKind<DialogExchange>::Delete(DialogExchange* element) { delete element; }
MetaClassDescription* DialogResourceKind<DialogExchange>::Description() {
    return GetMetaClassDescription<DialogExchange>();
}

DialogBase* DialogResourceKind<DialogLine>::Base(DialogLine* element) { return element; }
DialogLine* DialogResourceKind<DialogLine>::MakeForRead() { return new DialogLine(); }
void DialogResourceKind<DialogLine>::Delete(DialogLine* element) { delete element; }
MetaClassDescription* DialogResourceKind<DialogLine>::Description() { return GetMetaClassDescription<DialogLine>(); }

DialogBase* DialogResourceKind<DialogText>::Base(DialogText* element) { return element; }
DialogText* DialogResourceKind<DialogText>::MakeForRead() { return new DialogText(); }
void DialogResourceKind<DialogText>::Delete(DialogText* element) { delete element; }
MetaClassDescription* DialogResourceKind<DialogText>::Description() { return GetMetaClassDescription<DialogText>(); }

// The purge's report names a line by its text.
String DialogResourceLineText(DialogLine* line) { return line ? line->mLangResProxy.GetText(true) : String(); }
// The lines an exchange holds, in order.
void DialogResourceExchangeLines(const DialogExchange& exchange, DArray<int32_t>& lines) {
    // Ids are appended to whatever the array already holds. Entries of other types are skipped, so
    // a position in the result can differ from the position in mElems.
    for (const DialogExchange::ExchangeElem& elem : exchange.mElems) {
        if (elem.mType == DialogExchange::eElemType_Line)
            lines.Append(elem.mID);
    }
}
// A text's name, for the purge's report and the lookups by name.
const String& DialogResourceTextName(const DialogText& text) { return text.mName; }

// ---- The resource's operations on these kinds ---------------------------------------------

template <class T>
void DialogResourceRemoveElement(DialogResource& resource, int32_t id, DArray<int32_t>* list);

namespace {

// Uses find rather than operator[], which would leave a null entry behind for an unknown id.
template <class T>
T* LookupKind(DialogResource& resource, int32_t id) {
    const DialogResource::ElementMap<T>& map = DialogResourceKind<T>::Map(resource);
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second;
}

// A linear scan that stops at the first match, so if two elements share an identifier the one met
// first in the map wins.
template <class T>
T* FindKindByUID(const DialogResource::ElementMap<T>& map, uint32_t uid) {
    for (const auto& [id, element] : map) {
        if (element && element->mUID == uid)
            return element;
    }
    return nullptr;
}

} // namespace

void DialogResource::RemoveResExchange(int32_t id) { DialogResourceRemoveElement<DialogExchange>(*this, id, nullptr); }
void DialogResource::RemoveResLine(int32_t id) { DialogResourceRemoveElement<DialogLine>(*this, id, nullptr); }
// Texts also appear in a top-level id list, so their removal passes mTexts along; exchanges and
// lines have no such list here and pass null.
void DialogResource::RemoveResText(int32_t id) { DialogResourceRemoveElement<DialogText>(*this, id, &mTexts); }

Ptr<DialogLine> DialogResource::GetResLine(int32_t id) const {
    // The cast is needed because the kind's Map takes a mutable resource; the lookup itself
    // changes nothing.
    return Ptr<DialogLine>(LookupKind<DialogLine>(const_cast<DialogResource&>(*this), id));
}

Ptr<DialogLine> DialogResource::FindLineByUID(uint32_t uid) const {
    return Ptr<DialogLine>(FindKindByUID(mResLines, uid));
}

// Matches by address, so a copy with equal content is not found. Null, or a line this resource
// does not hold, gives 0.
int32_t DialogResource::GetLineID(const DialogLine* line) const {
    for (const auto& [id, each] : mResLines) {
        if (line && each == line)
            return id;
    }
    return 0;
}

// The element kind is deduced from the type of `out`, so even a null argument must be a typed
// pointer.
int32_t DialogResource::AddResExchange(Ptr<DialogExchange>* out) { return DialogResourceAddElement(*this, out); }
int32_t DialogResource::AddResLine(Ptr<DialogLine>* out) { return DialogResourceAddElement(*this, out); }

// With a null source the answer is 0 and `out` keeps its former value.
int32_t DialogResource::AddResExchangeCopy(const DialogExchange* source, Ptr<DialogExchange>* out) {
    return DialogResourceAddCopy(*this, source, out);
}

int32_t DialogResource::AddResLineCopy(const DialogLine* source, Ptr<DialogLine>* out) {
    return DialogResourceAddCopy(*this, source, out);
}

Ptr<DialogText> DialogResource::GetResText(int32_t id) const {
    return Ptr<DialogText>(LookupKind<DialogText>(const_cast<DialogResource&>(*this), id));
}

// The index is a position in mTexts, not an id: with mTexts holding 7 and 3, index 1 gives the
// text with id 3, while -1 and 2 give an empty Ptr.
Ptr<DialogText> DialogResource::GetTextAt(int32_t index) const {
    return index >= 0 && index < mTexts.GetSize() ? GetResText(mTexts[index]) : Ptr<DialogText>();
}

// Searches in mTexts order, ignoring letter case, and the first match wins. A text stored in the
// map but not listed in mTexts is not found here, though FindTextByUID would find it.
Ptr<DialogText> DialogResource::FindTextByName(const String& name) const {
    for (const int32_t id : mTexts) {
        const Ptr<DialogText> text = GetResText(id);
        if (text && text->mName.EqualsLowerCase(name))
            return text;
    }
    return Ptr<DialogText>();
}

Ptr<DialogText> DialogResource::FindTextByUID(uint32_t uid) const {
    return Ptr<DialogText>(FindKindByUID(mResTexts, uid));
}

void DialogResource::RemoveTextByName(const String& name) {
    // Removes just the first match; a second text of the same name stays. No match leaves the
    // resource unchanged.
    if (const Ptr<DialogText> text = FindTextByName(name))
        RemoveResText(GetTextID(text.Get()));
}

// ---- What items ask of their exchanges ----------------------------------------------------

// The display name an item takes from its first exchange: the display text,
// else the first line's text even when empty; null without either.
const String* DialogResourceExchangeDisplayName(DialogExchange& exchange, bool refresh) {
    // The result points at the string the proxy refers to, not at a copy, so the caller must not
    // free it.
    const String& display = exchange.mDispTextProxy.GetText(refresh);
    if (!display.empty())
        return &display;
    const Ptr<DialogLine> first = exchange.GetLineAt(0);
    return first ? &first->mLangResProxy.GetText(refresh) : nullptr;
}

// ---- Language references of these kinds --------------------------------------------------

void DialogResourceForEachOtherProxyOwner(DialogResource& resource, const DialogProxyVisitor& visit) {
    // Elements are dereferenced without a null check, so these maps must hold no null entries when
    // this runs. The visitor gets each proxy by mutable reference and can change it in place.
    for (const auto& [id, exchange] : resource.GetResExchanges())
        visit(*exchange, exchange->mDispTextProxy);
    for (const auto& [id, line] : resource.GetResLines())
        visit(*line, line->mLangResProxy);
    for (const auto& [id, text] : resource.GetResTexts())
        visit(*text, text->mLangResProxy);
}
