#pragma once

// Pieces shared by the container templates: the element description they
// answer, element meta operations with their defaults, member offsets for
// the description builders and the iteration cursor blocks.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <cstdint>
#include <new>

class MetaStream;
template <class T>
class Ptr;
template <class T>
class WeakPtr;

// The one description every Ptr<X> element or value shares: Ptr<PtrBase>'s,
// pointer-sized and not serialised.
MetaClassDescription* GetSharedPtrDescription();

template <class T>
struct ContainerElementDescription {
    static MetaClassDescription* Get() { return GetMetaClassDescription<T>(); }
};
template <class X>
struct ContainerElementDescription<Ptr<X>> {
    static MetaClassDescription* Get() { return GetSharedPtrDescription(); }
};

// Ptr<X> as a template argument of a described container.
template <class X>
struct TypeName<Ptr<X>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<X>("class Ptr");
        return name;
    }
};

// WeakPtr<X> as a described element (a weak camera reference of a list).
template <class X>
struct TypeName<WeakPtr<X>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<X>("class WeakPtr");
        return name;
    }
};

// How a record is stored by a stream with raw primitives
// (MetaStream::StoresRawPrimitives): kBytes each; Decode answers false for
// a record in an older form, which the record's serializer must read. With
// kBytes 0 the records are read one by one. Applies says whether the element
// type's serializer is the one the form stands for.
template <class T>
struct RawStoredRecord {
    static constexpr uint32_t kBytes = 0;
};

// Fixed-width numbers are stored as their bytes.
template <class T>
struct RawStoredNumber {
    static constexpr uint32_t kBytes = sizeof(T);
    static bool Applies(MetaStream*, MetaClassDescription*, MetaOperation) { return true; }
    static bool Decode(const uint8_t* bytes, T& out) {
        __builtin_memcpy(&out, bytes, sizeof(T));
        return true;
    }
};
template <> struct RawStoredRecord<int8_t> : RawStoredNumber<int8_t> {};
template <> struct RawStoredRecord<uint8_t> : RawStoredNumber<uint8_t> {};
template <> struct RawStoredRecord<int16_t> : RawStoredNumber<int16_t> {};
template <> struct RawStoredRecord<uint16_t> : RawStoredNumber<uint16_t> {};
template <> struct RawStoredRecord<int32_t> : RawStoredNumber<int32_t> {};
template <> struct RawStoredRecord<uint32_t> : RawStoredNumber<uint32_t> {};
template <> struct RawStoredRecord<int64_t> : RawStoredNumber<int64_t> {};
template <> struct RawStoredRecord<uint64_t> : RawStoredNumber<uint64_t> {};
template <> struct RawStoredRecord<float> : RawStoredNumber<float> {};
template <> struct RawStoredRecord<double> : RawStoredNumber<double> {};

namespace ContainerMeta {

// Whether a reading stream's records of the type have the running type's
// layout (so its member-wise serializer reads them member by member).
bool StoredLayoutMatches(MetaStream* stream, MetaClassDescription* type);

// A stored bool's one-byte form: false for any other byte.
inline bool DecodeStoredBool(uint8_t stored, bool& out) {
    out = stored == '1';
    return stored == '1' || stored == '0';
}

// An element's address as the meta operations take it. Set elements and map
// keys are const inside their trees; the operations that get them read them.
template <class T>
void* Address(const T& element) {
    return const_cast<void*>(static_cast<const void*>(&element));
}

// Whether a stored element count can be read from what is left of a binary
// stream, where every element takes at least one byte. Other streams answer
// MetaStream::CountFits.
bool StoredCountFits(MetaStream* stream, int32_t count);

// The element type's own function for id, else the fallback.
inline MetaOperation ElementOperation(MetaClassDescription* element, int32_t id, MetaOperation fallback) {
    const MetaOperation own = element ? element->GetOperation(id) : nullptr;
    return own ? own : fallback;
}

// SerializeFinish of every element in order: 1 when every call gave 1.
template <class Range>
int32_t FinishElements(Range& elements, MetaClassDescription* elementType, void* stream) {
    const MetaOperation finish = ElementOperation(elementType, eMetaOpSerializeFinish, &MetaOperation_SerializeFinish);
    bool allDone = true;
    for (auto& element : elements)
        allDone &= finish(Address(element), elementType, nullptr, stream) == 1;
    return allDone ? 1 : 0;
}

// Pairwise Equivalence of two element ranges of the same length, in order;
// false at the first pair that differs.
template <class Range>
bool ElementsEquivalent(Range& elements, const Range& others, MetaClassDescription* elementType) {
    const MetaOperation equivalence = ElementOperation(elementType, eMetaOpEquivalence, &MetaOpEquivalenceDefault);
    auto other = others.begin();
    for (auto& element : elements) {
        MetaEquivalenceRecord pair{false, &*other};
        equivalence(Address(element), elementType, nullptr, &pair);
        if (!pair.mbEqual)
            return false;
        ++other;
    }
    return true;
}

// Byte offset of a sub-object or member inside an object.
inline uint32_t OffsetWithin(const void* object, const void* part) {
    return uint32_t(static_cast<const char*>(part) - static_cast<const char*>(object));
}

// Fills a static member record.
void SetMember(MetaMemberDescription& member, const char* name, uint32_t offset, uint32_t flags,
               MetaClassDescription* type);
// One member of a record described from a table.
struct MemberLayout {
    const char* name;
    uint32_t offset;
    uint32_t flags;
    MetaClassDescription* type;
};
// Fills members[i] from layout[i] and adds them in table order.
void AddMembers(MetaClassDescription& description, MetaMemberDescription* members, const MemberLayout* layout,
                uint32_t count);
// Fills a static operation record and installs it.
void Install(MetaClassDescription& description, MetaOperationDescription& record, int32_t id, MetaOperation fn);
// Install, unless the description already answers id with fn: operations
// installed at start-up are linked afresh only after a registry reset.
void InstallOnce(MetaClassDescription& description, MetaOperationDescription& record, int32_t id, MetaOperation fn);

} // namespace ContainerMeta

namespace ContainerIteration {
// A cursor block of the engine heap, and its release function.
void* AllocCursor(size_t size);
void FreeCursor(void* cursor);

// The iteration state of the containers that walk their nodes (lists and
// maps): one heap block holding the iterator of the current node. A state
// whose block could not be had counts as finished.
template <class Iterator>
struct NodeCursor {
    template <class State>
    static void Begin(State& state, Iterator first) {
        void* const block = AllocCursor(sizeof(Iterator));
        state.pState = block ? ::new (block) Iterator(first) : nullptr;
        state.pRelease = block ? &FreeCursor : nullptr;
    }
    template <class State>
    static void Restart(State& state, Iterator first) {
        if (state.pRelease && state.pState)
            state.pRelease(state.pState);
        Begin(state, first);
    }
    template <class State>
    static bool IsDone(const State& state, Iterator end) {
        return !state.pState || Of(state) == end;
    }
    template <class State>
    static bool Advance(State& state, Iterator end) {
        return !IsDone(state, end) && ++Of(state) != end;
    }
    template <class State>
    static Iterator& Of(const State& state) {
        return *static_cast<Iterator*>(state.pState);
    }
};
} // namespace ContainerIteration
