#pragma once

// The engine's doubly linked list: the standard list with pooled nodes,
// editable through ContainerInterface.
//
// An index from the container interface steps from the first element,
// stopping at the end: a negative index is the first element, an index at or
// past the count is the end position. Insertion through the list's own
// operations is length-checked ("list<T> too long").

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/ContainerLength.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdint>
#include <list>
#include <utility>

template <class T>
class List : public ContainerInterface,
             public LengthCheckedSequence<std::list<T, StdAllocator<T>>, &ContainerLength::IsListFull,
                                          &ContainerLength::ThrowListTooLong> {
public:
    using Base = std::list<T, StdAllocator<T>>;
    using Checked = LengthCheckedSequence<Base, &ContainerLength::IsListFull, &ContainerLength::ThrowListTooLong>;
    using typename Base::const_iterator;
    using typename Base::iterator;

    List() = default;
    // A copy has the source's elements and none of its callbacks.
    List(const List& other) : ContainerInterface(), Checked(other) {}
    List& operator=(const List& other) {
        Base::operator=(other);
        return *this;
    }
    // The callbacks go first, then the elements.
    ~List() override { mModifiedCallbacks.Clear(); }

    // ---- ContainerInterface ----------------------------------------------
    MetaClassDescription* GetElementClassDescription() const override {
        return ContainerElementDescription<T>::Get();
    }
    int32_t GetNumElements() const override { return int32_t(Base::size()); }
    String GetElementName(int32_t index) const override { return FormatIndexName(index); }
    void* GetElement(int32_t index) override {
        const iterator it = StepTo(index);
        return it == Base::end() ? nullptr : &*it;
    }

    // The cursor is one heap word holding the current node's iterator.
    void BeginIteration(ContainerIterationState& state) override { Cursor::Begin(state, Base::begin()); }
    void RestartIteration(ContainerIterationState& state) override { Cursor::Restart(state, Base::begin()); }
    bool IsIterationDone(ContainerIterationState& state) override { return Cursor::IsDone(state, Base::end()); }
    bool AdvanceIteration(ContainerIterationState& state) override { return Cursor::Advance(state, Base::end()); }
    String GetIteratedElementName(ContainerIterationState& state) override {
        if (!state.pState)
            return String();
        return FormatIndexName(int32_t(std::distance(Base::begin(), Cursor::Of(state))));
    }
    void* GetIteratedElement(ContainerIterationState& state) override {
        return IsIterationDone(state) ? nullptr : &*Cursor::Of(state);
    }
    void* GetIteratedKey(ContainerIterationState&) override { return nullptr; }

    // A list is not resized or cleared this way: ContainerClear removes
    // element 0 until none is left.
    bool DoSetNumElements(int32_t) override { return false; }
    void DoClearElements() override {}
    // An index at or past the count removes nothing.
    void DoRemoveElement(int32_t index) override {
        const iterator it = StepTo(index);
        if (it != Base::end())
            Base::erase(it);
    }
    // Inserts before the element stepped to, so an index at or past the count appends.
    void DoInsertElement(int32_t index, const void*, const void* pValue, MetaClassDescription*) override {
        const iterator it = StepTo(index);
        if (pValue)
            Checked::insert(it, *static_cast<const T*>(pValue));
        else
            Checked::insert(it, ContainerElementDefault<T>::Make());
    }
    // Replaces the element stepped to; an index at or past the count changes nothing.
    void DoSetElement(int32_t index, const void*, const void* pValue, MetaClassDescription*) override {
        const iterator it = StepTo(index);
        if (it == Base::end())
            return;
        // The new node is made first, so a failed copy leaves the list as it was.
        if (pValue)
            Base::emplace(it, *static_cast<const T*>(pValue));
        else
            Base::emplace(it, ContainerElementDefault<T>::Make());
        Base::erase(it);
    }

private:
    iterator StepTo(int32_t index) {
        iterator it = Base::begin();
        for (int32_t i = 0; i < index && it != Base::end(); ++i)
            ++it;
        return it;
    }
    using Cursor = ContainerIteration::NodeCursor<iterator>;
};

// ---- Type description and meta operations -----------------------------------

template <class T>
struct TypeName<List<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class List");
        return name;
    }
};

template <class T>
struct ListMeta {
    using ListType = List<T>;

    static MetaClassDescription* ElementType() { return ContainerElementDescription<T>::Get(); }

    // Writes the count and every element. Reading appends the stored
    // elements to what the list holds and reads every one even after one
    // fails; it stops only when the stream itself is in error (its data is
    // exhausted or damaged) or the list is full. 1 when every element
    // succeeded, else 0.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* list = static_cast<ListType*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        int32_t count = int32_t(list->size());
        stream->serialize_int(&count);
        stream->BeginObject("List", 0);
        stream->SetObjectAsArrayType();
        MetaClassDescription* const elementType = ElementType();
        const MetaOperation serialize =
            ContainerMeta::ElementOperation(elementType, eMetaOpSerialize, &MetaOperation_Serialize);
        bool allDone = true;
        if (stream->IsWriting()) {
            for (T& element : *list) {
                void* const token = stream->BeginAnonObject(&element);
                allDone &= serialize(&element, elementType, nullptr, stream) == 1;
                stream->EndAnonObject(token);
            }
        } else if (count > 0 && !stream->CountFits(uint64_t(count))) {
            stream->SetError();
            allDone = false;
        } else {
            for (int32_t i = 0; i < count; ++i) {
                if (stream->HasError() || ContainerLength::IsListFull(list->size(), sizeof(T))) {
                    stream->SetError();
                    allDone = false;
                    break;
                }
                T& element = list->Base::emplace_back();
                void* const token = stream->BeginAnonObject(nullptr);
                allDone &= serialize(&element, elementType, nullptr, stream) == 1;
                stream->EndAnonObject(token);
            }
        }
        stream->EndObject("List");
        return allDone && !stream->HasError() ? 1 : 0;
    }

    static int32_t SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        return ContainerMeta::FinishElements(*static_cast<ListType*>(object), ElementType(), stream);
    }

    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* list = static_cast<ListType*>(object);
        auto* record = static_cast<MetaEquivalenceRecord*>(userData);
        const auto* other = static_cast<const ListType*>(record->mpOther);
        record->mbEqual = other && other->size() == list->size() &&
                          ContainerMeta::ElementsEquivalent(*list, *other, ElementType());
        return 1;
    }

    // The elements' checksums only: no count, no separator.
    static int32_t ComputeChecksum(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
        auto* list = static_cast<ListType*>(object);
        MetaClassDescription* const elementType = ElementType();
        const MetaOperation checksum =
            ContainerMeta::ElementOperation(elementType, eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum);
        bool allDone = true;
        for (T& element : *list)
            allDone &= checksum(&element, elementType, nullptr, record) != 0;
        return allDone ? 1 : 0;
    }

    static inline MetaMemberDescription sBaseMember{};
    static inline MetaOperationDescription sOperations[4]{};

    static void Build(MetaClassDescription& description) {
        description.mFlags |= MetaFlag_Container;
        MarkValueTypeIfAllAre(description, {ElementType()});
        const ListType probe;
        ContainerMeta::SetMember(sBaseMember, "Baseclass_ContainerInterface",
                                 ContainerMeta::OffsetWithin(&probe, static_cast<const ContainerInterface*>(&probe)),
                                 MemberFlag_BaseClass, GetMetaClassDescription<ContainerInterface>());
        description.AddMember(&sBaseMember);
        ContainerMeta::Install(description, sOperations[0], eMetaOpSerialize, &Serialize);
        ContainerMeta::Install(description, sOperations[1], eMetaOpSerializeFinish, &SerializeFinish);
        ContainerMeta::Install(description, sOperations[2], eMetaOpEquivalence, &Equivalence);
        ContainerMeta::Install(description, sOperations[3], eMetaOpComputeChecksum, &ComputeChecksum);
    }
};

template <class T>
struct MetaClassBuilder<List<T>> {
    static void Build(MetaClassDescription& description) { ListMeta<T>::Build(description); }
};
