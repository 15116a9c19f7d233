#include "GameEngine/dialog/legacy/DialogResourceKinds.h"

#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogText.h"

#include <vector>

// Exchanges and texts are not elements yet: a stored one cannot be read, and
// a text made by the tools has no common part. No line can exist yet, so the
// line map stays empty.

DialogBase* DialogResourceKind<DialogExchange>::Base(DialogExchange*) { return nullptr; }
DialogExchange* DialogResourceKind<DialogExchange>::MakeForRead() { return nullptr; }
void DialogResourceKind<DialogExchange>::Delete(DialogExchange* element) { delete element; }
MetaClassDescription* DialogResourceKind<DialogExchange>::Description() {
    return GetMetaClassDescription<DialogExchange>();
}

DialogBase* DialogResourceKind<DialogLine>::Base(DialogLine*) { return nullptr; }
DialogLine* DialogResourceKind<DialogLine>::MakeForRead() { return nullptr; }
void DialogResourceKind<DialogLine>::Delete(DialogLine*) {}
MetaClassDescription* DialogResourceKind<DialogLine>::Description() { return nullptr; }

DialogBase* DialogResourceKind<DialogText>::Base(DialogText*) { return nullptr; }
DialogText* DialogResourceKind<DialogText>::MakeForRead() { return nullptr; }
void DialogResourceKind<DialogText>::Delete(DialogText* element) { delete element; }
MetaClassDescription* DialogResourceKind<DialogText>::Description() { return nullptr; }

// The purge's report names a line by its text.
String DialogResourceLineText(DialogLine*) { return String(); }
// The lines an exchange holds, in order.
void DialogResourceExchangeLines(const DialogExchange& exchange, DArray<int32_t>& lines) {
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

void DialogResource::RemoveResExchange(int32_t id) { DialogResourceRemoveElement<DialogExchange>(*this, id, nullptr); }
void DialogResource::RemoveResLine(int32_t id) { DialogResourceRemoveElement<DialogLine>(*this, id, nullptr); }
void DialogResource::RemoveResText(int32_t id) { DialogResourceRemoveElement<DialogText>(*this, id, &mTexts); }

Ptr<DialogText> DialogResource::GetResText(int32_t id) const {
    const auto found = mResTexts.find(id);
    return Ptr<DialogText>(found == mResTexts.end() ? nullptr : found->second);
}

Ptr<DialogText> DialogResource::GetTextAt(int32_t index) const {
    return index >= 0 && index < mTexts.GetSize() ? GetResText(mTexts[index]) : Ptr<DialogText>();
}

Ptr<DialogText> DialogResource::FindTextByName(const String& name) const {
    for (const int32_t id : mTexts) {
        const Ptr<DialogText> text = GetResText(id);
        if (text && text->mName.EqualsLowerCase(name))
            return text;
    }
    return Ptr<DialogText>();
}

// Texts carry no identifier yet.
Ptr<DialogText> DialogResource::FindTextByUID(uint32_t) const { return Ptr<DialogText>(); }

Ptr<DialogText> DialogResource::AddNewText() {
    std::vector<String> names;
    for (const int32_t id : mTexts) {
        if (const Ptr<DialogText> text = GetResText(id))
            names.push_back(text->mName);
    }
    const String name = MakeUniqueChildName("text ", names);
    const int32_t id = NextTextID();
    DialogText* const text = new DialogText();
    text->mName = name;
    mResTexts[id] = text;
    mTexts.Append(id);
    return Ptr<DialogText>(text);
}

void DialogResource::RemoveTextByName(const String& name) {
    if (const Ptr<DialogText> text = FindTextByName(name))
        RemoveResText(GetTextID(text.Get()));
}

// ---- What items ask of their exchanges ----------------------------------------------------

// The display name an item takes from its first exchange; null while
// exchanges carry no texts.
const String* DialogResourceExchangeDisplayName(DialogExchange&, bool) { return nullptr; }

int32_t DialogResourceCopyExchange(DialogResource& resource, const DialogExchange& source) {
    const int32_t id = resource.NextExchangeID();
    DialogExchange* const copy = new DialogExchange();
    // Only note elements survive a copy: lines do not exist yet.
    for (const DialogExchange::ExchangeElem& elem : source.mElems) {
        if (elem.mType == DialogExchange::eElemType_Note)
            copy->mElems.Append(elem);
    }
    DialogResourceKind<DialogExchange>::Map(resource)[id] = copy;
    return id;
}

// ---- Language ids of these kinds ----------------------------------------------------------

void DialogResourceReplaceOtherLanguageIDs(DialogResource& resource, int32_t from, int32_t to) {
    for (const auto& [id, text] : resource.GetResTexts()) {
        if (text->mLangResProxy.mLangID == from)
            text->mLangResProxy.mLangID = to;
    }
}

void DialogResourceCountOtherLanguageIDs(DialogResource& resource, DialogLanguageIDCounts& counts) {
    for (const auto& [id, text] : resource.GetResTexts()) {
        if (text->mLangResProxy.HasResource())
            ++counts[text->mLangResProxy.mLangID];
    }
}
