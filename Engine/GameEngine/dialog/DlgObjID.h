#pragma once

// Identifiers of dialog objects and the base that owns one.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>

// A new identifier is the empty symbol.
class DlgObjID {
public:
    DlgObjID() = default;
    explicit DlgObjID(const Symbol& id) : mID(id) {}

    bool operator==(const DlgObjID& other) const { return mID == other.mID; }

    Symbol mID;
};

// Every dialog object owns an identifier through this base, and lives on
// the engine heap whether a read or code made it (null when the heap
// refuses).
class DlgObjIDOwner {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* address) noexcept { return address; }
    static void operator delete(void*, void*) noexcept {}

    // The owner's identifier, to read or to write in place.
    DlgObjID* GetID() { return &mDlgObjID; }

    DlgObjID mDlgObjID;
};

ENGINE_CLASS_TYPE_NAME(DlgObjID);
ENGINE_CLASS_TYPE_NAME(DlgObjIDOwner);

// Members: mID.
template <>
struct MetaClassBuilder<DlgObjID> {
    static void Build(MetaClassDescription& description);
};

// Members: mDlgObjID. The dialog member pass clears the identifier before it
// goes on to the members, so a pass over a tree leaves every owner empty.
template <>
struct MetaClassBuilder<DlgObjIDOwner> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<DlgObjID>;

// Description flags of the dialog's own classes.
inline constexpr uint32_t kDlgDescriptionFlags = 0x8;
// What the dialog's readers answer when an object cannot be allocated.
inline constexpr int32_t kDlgOutOfMemory = 3;

// Offset of a base sub-object inside Derived, without making one.
template <class Derived, class Base>
uint32_t BaseOffset() {
    alignas(Derived) static const char probe[sizeof(Derived)] = {};
    const Derived* const derived = reinterpret_cast<const Derived*>(probe);
    return uint32_t(reinterpret_cast<const char*>(static_cast<const Base*>(derived)) - probe);
}
