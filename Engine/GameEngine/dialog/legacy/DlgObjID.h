#pragma once

// Identifiers of dialog objects and the base that owns one.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>

// A new identifier is the null identifier, the Symbol of
// "_*_**_TheEnd_**_*_"; the empty identifier (the Symbol of no text) is a
// different, valid value, which renewing identifiers hands out.
class DlgObjID {
public:
    // Symbol("_*_**_TheEnd_**_*_"), fixed here so that it holds before any
    // static object is made.
    static constexpr uint64_t kNullCRC = 0x988d0903f713877bull;
    static const DlgObjID sNullID;

    constexpr DlgObjID() : mID(Symbol::FromCrc(kNullCRC)) {}
    constexpr explicit DlgObjID(const Symbol& id) : mID(id) {}
    // The Symbol of the empty text.
    static constexpr DlgObjID Empty() { return DlgObjID(Symbol()); }

    constexpr bool IsNull() const { return mID.GetCRC() == kNullCRC; }
    constexpr bool operator==(const DlgObjID& other) const { return mID == other.mID; }

    Symbol mID;
};

inline constexpr DlgObjID DlgObjID::sNullID{};

// Orders identifiers as one unsigned 64-bit number, high word first.
struct DlgObjIDLess {
    constexpr bool operator()(const DlgObjID& a, const DlgObjID& b) const { return a.mID.GetCRC() < b.mID.GetCRC(); }
};

// Every dialog object owns an identifier through this base, and lives on
// the engine heap whether a read or code made it (null when the heap
// refuses). Held through the base, an object answers with its own class's
// description and its whole self.
class DlgObjIDOwner {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* address) noexcept { return address; }
    static void operator delete(void*, void*) noexcept {}

    DlgObjIDOwner() = default;
    explicit DlgObjIDOwner(const DlgObjID& id) : mDlgObjID(id) {}
    DlgObjIDOwner(const DlgObjIDOwner&) = default;
    DlgObjIDOwner& operator=(const DlgObjIDOwner&) = default;
    virtual ~DlgObjIDOwner() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetConcreteObject() { return this; }

    // The owner's identifier, to read or to write in place.
    DlgObjID& GetID() { return mDlgObjID; }
    const DlgObjID& GetID() const { return mDlgObjID; }

    DlgObjID mDlgObjID;
};

// Points at a node by its identifier (null: nowhere), with the chain-context
// type the node must have. Renewing identifiers leaves a link alone.
class DlgNodeLink : public DlgObjIDOwner {
public:
    // Chain-context types.
    enum : int32_t { eUnspecified = 1, eAction = 2, eData = 3 };

    DlgNodeLink() = default;
    DlgNodeLink(const DlgObjID& target, int32_t requiredType) : DlgObjIDOwner(target), mRequiredCCType(requiredType) {}

    MetaClassDescription* GetMetaClassDescription() const override;

    int32_t mRequiredCCType = eUnspecified;
};

// The head of a chain of nodes: an identifier of its own and a link to the
// chain's first node.
class DlgChainHead : public DlgObjIDOwner {
public:
    // With bNewID the head's own identifier is the empty one, else null.
    explicit DlgChainHead(bool bNewID = false) {
        if (bNewID)
            mDlgObjID = DlgObjID::Empty();
    }

    MetaClassDescription* GetMetaClassDescription() const override;

    // Both keep the link's required type.
    void ClearLink() { mLink.mDlgObjID = DlgObjID::sNullID; }
    void SetLink(const DlgObjID& target) { mLink.mDlgObjID = target; }

    DlgNodeLink mLink;
};

ENGINE_CLASS_TYPE_NAME(DlgObjID);
ENGINE_CLASS_TYPE_NAME(DlgObjIDOwner);
ENGINE_CLASS_TYPE_NAME(DlgNodeLink);
ENGINE_CLASS_TYPE_NAME(DlgChainHead);
ENGINE_STRUCT_TYPE_NAME(DlgObjIDLess);

// Members: mID. A property value type.
template <>
struct MetaClassBuilder<DlgObjID> {
    static void Build(MetaClassDescription& description);
};

// Members: mDlgObjID. Renewing identifiers (the dialog member pass) empties
// the identifier before it goes on to the members, so a pass over a tree
// leaves every owner empty.
template <>
struct MetaClassBuilder<DlgObjIDOwner> {
    static void Build(MetaClassDescription& description);
};

// Members: the owner base, mRequiredCCType; renewal passes a link by.
template <>
struct MetaClassBuilder<DlgNodeLink> {
    static void Build(MetaClassDescription& description);
};

// Members: the owner base, mLink.
template <>
struct MetaClassBuilder<DlgChainHead> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<DlgObjID>;

class MetaStream;

// The object through its class's stream operation (its own, else the
// member-wise default).
int32_t SerializeDlgObject(void* object, MetaClassDescription* type, MetaStream* stream);
// A count read from the stream, refused when negative or more records (of at
// least recordBytes each) than what is left of the stream could hold.
bool ReadDlgStoredCount(MetaStream* stream, const char* what, int32_t& count, uint32_t recordBytes = 1);

// The parts of a dialog stream that follow a count (folders, nodes,
// children, conditions, notes). Binary streams write only the parts; the
// structured streams keep them in an array object named after the member
// that holds them, each part in an object of its own, so that parts of one
// class never share a key.
class DlgStreamParts {
public:
    DlgStreamParts(MetaStream* stream, const char* name);
    ~DlgStreamParts();
    DlgStreamParts(const DlgStreamParts&) = delete;
    DlgStreamParts& operator=(const DlgStreamParts&) = delete;

private:
    MetaStream* mpStream;
    const char* mpName;
};

// One part: the object through its class.
int32_t SerializeDlgPart(void* object, MetaClassDescription* type, MetaStream* stream);
// One part held through a base: its class Symbol, then the object through
// its class.
int32_t WriteDlgTypedPart(void* object, MetaClassDescription* type, MetaStream* stream);
// Reads a part written so: a class that is not known, cannot be made or does
// not derive from base is refused before anything is made; an object that
// fails to read is deleted. On success *out is the object's base part.
int32_t ReadDlgTypedPart(MetaStream* stream, MetaClassDescription* base, const char* what, void** out);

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
