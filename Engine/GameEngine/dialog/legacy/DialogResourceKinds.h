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
};

template <>
struct DialogResourceKind<DialogBranch> : DialogResourceTreeKind<DialogBranch> {
    static constexpr const char* kWhat = "branches";
    static DialogResource::ElementMap<DialogBranch>& Map(DialogResource& r) { return r.mResBranches; }
};

template <>
struct DialogResourceKind<DialogItem> : DialogResourceTreeKind<DialogItem> {
    static constexpr const char* kWhat = "items";
    static DialogResource::ElementMap<DialogItem>& Map(DialogResource& r) { return r.mResItems; }
};

// The exchange, line and text kinds: defined in DialogResourceKinds.cpp.
template <>
struct DialogResourceKind<DialogExchange> {
    static constexpr const char* kWhat = "exchanges";
    static DialogResource::ElementMap<DialogExchange>& Map(DialogResource& r) { return r.mResExchanges; }
    static DialogBase* Base(DialogExchange* element);
    static DialogExchange* MakeForRead();
    static void Delete(DialogExchange* element);
    static MetaClassDescription* Description();
};

template <>
struct DialogResourceKind<DialogLine> {
    static constexpr const char* kWhat = "lines";
    static DialogResource::ElementMap<DialogLine>& Map(DialogResource& r) { return r.mResLines; }
    static DialogBase* Base(DialogLine* element);
    static DialogLine* MakeForRead();
    static void Delete(DialogLine* element);
    static MetaClassDescription* Description();
};

template <>
struct DialogResourceKind<DialogText> {
    static constexpr const char* kWhat = "texts";
    static DialogResource::ElementMap<DialogText>& Map(DialogResource& r) { return r.mResTexts; }
    static DialogBase* Base(DialogText* element);
    static DialogText* MakeForRead();
    static void Delete(DialogText* element);
    static MetaClassDescription* Description();
};

class LanguageResourceProxy;

// An element with its one language reference.
using DialogProxyVisitor = std::function<void(DialogBase&, LanguageResourceProxy&)>;
// Every exchange (its display text), line and text, kind by kind in id order.
void DialogResourceForEachOtherProxyOwner(DialogResource& resource, const DialogProxyVisitor& visit);
