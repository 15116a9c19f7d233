#pragma once

// What the resource's code needs to know of each element kind, in one
// place: its map, its base part, how a read makes one, how it is deleted and
// its description. Private to the resource's files.

#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogResource.h"

#include <functional>

template <class T>
struct DialogResourceKind;

template <class T>
struct DialogResourceTreeKind {
    // The element's common part.
    static DialogBase* Base(T* element) { return element; }
    // An element to read into, with no owner.
    static T* MakeForRead() { return new T(); }
    static void Delete(T* element) { delete element; }
    static MetaClassDescription* Description() { return GetMetaClassDescription<T>(); }
};

template <>
struct DialogResourceKind<DialogDialog> : DialogResourceTreeKind<DialogDialog> {
    static constexpr const char* kWhat = "dialogs";
    static DialogResource::ElementMap<DialogDialog>& Map(DialogResource& r) { return r.mResDialogs; }
    static int32_t NextID(DialogResource& r) { return r.NextDialogID(); }
};

template <>
struct DialogResourceKind<DialogBranch> : DialogResourceTreeKind<DialogBranch> {
    static constexpr const char* kWhat = "branches";
    static DialogResource::ElementMap<DialogBranch>& Map(DialogResource& r) { return r.mResBranches; }
    static int32_t NextID(DialogResource& r) { return r.NextBranchID(); }
};

template <>
struct DialogResourceKind<DialogItem> : DialogResourceTreeKind<DialogItem> {
    static constexpr const char* kWhat = "items";
    static DialogResource::ElementMap<DialogItem>& Map(DialogResource& r) { return r.mResItems; }
    static int32_t NextID(DialogResource& r) { return r.NextItemID(); }
};

// The exchange, line and text kinds: defined in DialogResourceKinds.cpp.
template <>
struct DialogResourceKind<DialogExchange> {
    static constexpr const char* kWhat = "exchanges";
    static DialogResource::ElementMap<DialogExchange>& Map(DialogResource& r) { return r.mResExchanges; }
    static int32_t NextID(DialogResource& r) { return r.NextExchangeID(); }
    static DialogBase* Base(DialogExchange* element);
    static DialogExchange* MakeForRead();
    static void Delete(DialogExchange* element);
    static MetaClassDescription* Description();
};

template <>
struct DialogResourceKind<DialogLine> {
    static constexpr const char* kWhat = "lines";
    static DialogResource::ElementMap<DialogLine>& Map(DialogResource& r) { return r.mResLines; }
    static int32_t NextID(DialogResource& r) { return r.NextLineID(); }
    static DialogBase* Base(DialogLine* element);
    static DialogLine* MakeForRead();
    static void Delete(DialogLine* element);
    static MetaClassDescription* Description();
};

template <>
struct DialogResourceKind<DialogText> {
    static constexpr const char* kWhat = "texts";
    static DialogResource::ElementMap<DialogText>& Map(DialogResource& r) { return r.mResTexts; }
    static int32_t NextID(DialogResource& r) { return r.NextTextID(); }
    static DialogBase* Base(DialogText* element);
    static DialogText* MakeForRead();
    static void Delete(DialogText* element);
    static MetaClassDescription* Description();
};

// A new element of the kind, made with the resource as owner (and the
// extra constructor arguments), stored under the kind's next id; answers
// the id, `out` gets the element. The kind's class must be complete here.
template <class T, class... Args>
int32_t DialogResourceAddElement(DialogResource& resource, Ptr<T>* out, const Args&... args) {
    const int32_t id = DialogResourceKind<T>::NextID(resource);
    T* const element = new T(&resource, args...);
    DialogResourceKind<T>::Map(resource)[id] = element;
    if (out)
        *out = Ptr<T>(element);
    return id;
}

// The same, then filled from the source while already stored, so that its
// children are copied into this resource. A null source answers 0 and
// takes no id.
template <class T>
int32_t DialogResourceAddCopy(DialogResource& resource, const T* source, Ptr<T>* out) {
    if (!source)
        return 0;
    Ptr<T> element;
    const int32_t id = DialogResourceAddElement(resource, &element);
    element->CopyFrom(*source);
    if (out)
        *out = element;
    return id;
}

class LanguageResourceProxy;

// An element with its one language reference.
using DialogProxyVisitor = std::function<void(DialogBase&, LanguageResourceProxy&)>;
// Every exchange (its display text), line and text, kind by kind in id order.
void DialogResourceForEachOtherProxyOwner(DialogResource& resource, const DialogProxyVisitor& visit);
