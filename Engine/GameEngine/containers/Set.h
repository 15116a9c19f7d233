#pragma once

// The engine's ordered set of unique values: the standard tree with pooled
// nodes, editable through ContainerInterface.
//
// A position index from the container interface steps from the smallest
// element: a negative index is the smallest, one at or past the count the
// end. Insertion through the interface ignores the index and drops a value
// equal to one already present; replacing, resizing and clearing through it
// do nothing (ContainerClear removes position 0 until none is left).
// Insertion through the set's own operations is length-checked
// ("map/set<T> too long"), and erasing the end position raises
// "invalid map/set<T> iterator".

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/ContainerLength.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <type_traits>
#include <utility>

// A standard ordered tree (set or map) whose insertions search first and
// then check the length: an element equal to one already present wins
// whatever the count, and a new one past the limit raises the length error.
template <class Tree>
class LengthCheckedTree : public Tree {
public:
    using typename Tree::const_iterator;
    using typename Tree::iterator;
    using typename Tree::key_type;
    using typename Tree::size_type;
    using typename Tree::value_type;

    using Tree::Tree;

    std::pair<iterator, bool> insert(const value_type& value) { return InsertValue(value); }
    std::pair<iterator, bool> insert(value_type&& value) { return InsertValue(std::move(value)); }
    template <class... Args>
    std::pair<iterator, bool> emplace(Args&&... args) {
        return InsertValue(value_type(std::forward<Args>(args)...));
    }
    // The hinted and range forms, for standard algorithms; hints are not used.
    iterator insert(const_iterator, const value_type& value) { return InsertValue(value).first; }
    template <class InputIterator>
    void insert(InputIterator first, InputIterator last) {
        for (; first != last; ++first)
            InsertValue(value_type(*first));
    }
    template <class... Args>
    iterator emplace_hint(const_iterator, Args&&... args) {
        return emplace(std::forward<Args>(args)...).first;
    }

    template <class Position>
        requires std::is_convertible_v<Position, const_iterator> && (!std::is_convertible_v<Position, key_type>)
    iterator erase(Position position) {
        if (const_iterator(position) == Tree::cend())
            ContainerLength::ThrowTreeIteratorInvalid();
        return Tree::erase(const_iterator(position));
    }
    size_type erase(const key_type& key) { return Tree::erase(key); }
    iterator erase(const_iterator first, const_iterator last) { return Tree::erase(first, last); }

    // Raises the length error when a tree of `count` elements is full.
    static void CheckLength(size_t count) {
        if (ContainerLength::IsTreeFull(count, sizeof(value_type)))
            ContainerLength::ThrowTreeTooLong();
    }

protected:
    static const key_type& KeyOf(const value_type& value) {
        if constexpr (std::is_same_v<key_type, value_type>)
            return value;
        else
            return value.first;
    }

    // The element of key, or the position a new one goes before.
    std::pair<iterator, bool> Find(const key_type& key) {
        const iterator at = Tree::lower_bound(key);
        return {at, at != Tree::end() && !Tree::key_comp()(key, KeyOf(*at))};
    }

    template <class Value>
    std::pair<iterator, bool> InsertValue(Value&& value) {
        const auto [at, found] = Find(KeyOf(value));
        if (found)
            return {at, false};
        CheckLength(Tree::size());
        return {Tree::emplace_hint(at, std::forward<Value>(value)), true};
    }
};

namespace TreeContainer {

template <class Iterator>
Iterator StepTo(Iterator it, Iterator end, int32_t index) {
    for (int32_t i = 0; i < index && it != end; ++i)
        ++it;
    return it;
}

// Flags the description of a set or map as a container and gives it its
// one member: the container base.
template <class Container>
void DescribeBase(MetaClassDescription& description, MetaMemberDescription& baseMember) {
    description.mFlags |= MetaFlag_Container;
    const Container probe;
    ContainerMeta::SetMember(baseMember, "Baseclass_ContainerInterface",
                             ContainerMeta::OffsetWithin(&probe, static_cast<const ContainerInterface*>(&probe)),
                             MemberFlag_BaseClass, GetMetaClassDescription<ContainerInterface>());
    description.AddMember(&baseMember);
}

} // namespace TreeContainer

// Strings ordered by their lower-cased bytes (ASCII letters folded; bytes
// of 0x80 and above compare exactly), then the shorter first.
struct StringCompareCaseInsensitive {
    bool operator()(const String& a, const String& b) const;
};

ENGINE_STRUCT_TYPE_NAME(StringCompareCaseInsensitive);

// Orders pointers by a cost their element gives (a function, or a member
// function or field of T), then by address, so that distinct elements of
// equal cost are all kept. The cost must not change while an element is in
// the set.
template <class T, auto CostOf>
struct CostThenAddressLess {
    bool operator()(const T* a, const T* b) const {
        const auto costA = std::invoke(CostOf, *a);
        const auto costB = std::invoke(CostOf, *b);
        if (costA < costB)
            return true;
        if (costB < costA)
            return false;
        return std::less<const T*>()(a, b);
    }
};

// What a set and a map share: the container base joined with the checked
// tree, copies without callbacks, and positions stepped from the smallest
// element.
template <class Tree>
class TreeContainerBase : public ContainerInterface, public LengthCheckedTree<Tree> {
public:
    using Checked = LengthCheckedTree<Tree>;
    using typename Tree::const_iterator;
    using typename Tree::iterator;

    TreeContainerBase() = default;
    // A copy has the source's elements and none of its callbacks.
    TreeContainerBase(const TreeContainerBase& other) : ContainerInterface(), Checked(other) {}
    // Assignment leaves the callbacks of both sides alone.
    TreeContainerBase& operator=(const TreeContainerBase& other) {
        Tree::operator=(other);
        return *this;
    }
    // The callbacks go first, then the elements.
    ~TreeContainerBase() override { mModifiedCallbacks.Clear(); }

    int32_t GetNumElements() const override { return int32_t(Tree::size()); }
    // Not resized or cleared this way.
    bool DoSetNumElements(int32_t) override { return false; }
    void DoClearElements() override {}
    // Negative indices and indices at or past the count remove nothing.
    void DoRemoveElement(int32_t index) override {
        if (index < 0)
            return;
        const iterator it = StepTo(index);
        if (it != Tree::end())
            Tree::erase(it);
    }

protected:
    // Steps from the smallest element index times, stopping at the end; a
    // negative index is the smallest element.
    iterator StepTo(int32_t index) { return TreeContainer::StepTo(Tree::begin(), Tree::end(), index); }
    const_iterator StepTo(int32_t index) const { return TreeContainer::StepTo(Tree::cbegin(), Tree::cend(), index); }
};

template <class T, class Less = std::less<T>>
class Set : public TreeContainerBase<std::set<T, Less, StdAllocator<T>>> {
public:
    using Base = std::set<T, Less, StdAllocator<T>>;
    using Checked = LengthCheckedTree<Base>;
    using typename Base::const_iterator;
    using typename Base::iterator;

    Set() = default;
    Set(std::initializer_list<T> values) {
        for (const T& value : values)
            this->insert(value);
    }

    // ---- ContainerInterface ----------------------------------------------
    MetaClassDescription* GetElementClassDescription() const override {
        return ContainerElementDescription<T>::Get();
    }
    String GetElementName(int32_t index) const override { return ContainerInterface::FormatIndexName(index); }
    // Null at or past the count.
    void* GetElement(int32_t index) override {
        const iterator it = this->StepTo(index);
        return it == Base::end() ? nullptr : ContainerMeta::Address(*it);
    }
    // Inserts at the value's ordered place; the index is not used, and a
    // value equal to one present is dropped.
    void DoInsertElement(int32_t, const void*, const void* pValue, MetaClassDescription*) override {
        if (pValue)
            Checked::insert(*static_cast<const T*>(pValue));
        else
            Checked::insert(T{});
    }
    // Elements are not replaced in place: their order would change.
    void DoSetElement(int32_t, const void*, const void*, MetaClassDescription*) override {}
};

// ---- Type description and meta operations -----------------------------------

template <class T, class Less>
struct TypeName<Set<T, Less>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T, Less>("class Set");
        return name;
    }
};

template <class T, class Less>
struct SetMeta {
    using SetType = Set<T, Less>;

    static MetaClassDescription* ElementType() { return ContainerElementDescription<T>::Get(); }

    // Whether the elements are stored at all. A set of a type that is never
    // serialised (every Ptr<X>) stores the count 0, so its owner's save does
    // not fail, and reading inserts nothing whatever count is stored.
    static bool StoresElements(MetaClassDescription* elementType) {
        return !(elementType && elementType->HasFlags(MetaFlag_NotSerialized));
    }

    // Writes the count and every element in ascending order. Reading adds
    // the stored elements that are not present yet and reads every one even
    // after one fails; it stops when the stream itself is in error (its data
    // is exhausted or damaged, or the count does not fit the bytes left) or
    // the set is full. 1 when every element succeeded, else 0.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* set = static_cast<SetType*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        MetaClassDescription* const elementType = ElementType();
        const bool stored = StoresElements(elementType);
        int32_t count = stored ? int32_t(set->size()) : 0;
        stream->serialize_int(&count);
        stream->BeginObject("Set", 0);
        stream->SetObjectAsArrayType();
        const MetaOperation serialize =
            ContainerMeta::ElementOperation(elementType, eMetaOpSerialize, &MetaOperation_Serialize);
        bool allDone = true;
        if (!stored) {
            // nothing follows the count
        } else if (stream->IsWriting()) {
            for (const T& element : *set) {
                void* const token = stream->BeginAnonObject(ContainerMeta::Address(element));
                allDone &= serialize(ContainerMeta::Address(element), elementType, nullptr, stream) == 1;
                stream->EndAnonObject(token);
            }
        } else if (!ContainerMeta::StoredCountFits(stream, count)) {
            stream->SetError();
        } else {
            for (int32_t i = 0; i < count; ++i) {
                if (stream->HasError() || ContainerLength::IsTreeFull(set->size(), sizeof(T))) {
                    stream->SetError();
                    break;
                }
                void* const token = stream->BeginAnonObject(nullptr);
                T element{};
                allDone &= serialize(&element, elementType, nullptr, stream) == 1;
                if (!stream->HasError())
                    set->insert(std::move(element));
                stream->EndAnonObject(token);
            }
        }
        stream->EndObject("Set");
        return allDone && !stream->HasError() ? 1 : 0;
    }

    static int32_t SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        return ContainerMeta::FinishElements(*static_cast<SetType*>(object), ElementType(), stream);
    }

    // Equal counts and, in ascending order, equivalent elements.
    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* set = static_cast<SetType*>(object);
        auto* record = static_cast<MetaEquivalenceRecord*>(userData);
        const auto* other = static_cast<const SetType*>(record->mpOther);
        record->mbEqual = other && other->size() == set->size() &&
                          ContainerMeta::ElementsEquivalent(*set, *other, ElementType());
        return 1;
    }

    static inline MetaMemberDescription sBaseMember{};
    static inline MetaOperationDescription sOperations[3]{};

    // No checksum of its own: the container base's is reached through the
    // base-class member.
    static void Build(MetaClassDescription& description) {
        TreeContainer::DescribeBase<SetType>(description, sBaseMember);
        MarkValueTypeIfAllAre(description, {ElementType()});
        ContainerMeta::Install(description, sOperations[0], eMetaOpSerialize, &Serialize);
        ContainerMeta::Install(description, sOperations[1], eMetaOpSerializeFinish, &SerializeFinish);
        ContainerMeta::Install(description, sOperations[2], eMetaOpEquivalence, &Equivalence);
    }
};

template <class T, class Less>
struct MetaClassBuilder<Set<T, Less>> {
    static void Build(MetaClassDescription& description) { SetMeta<T, Less>::Build(description); }
};

// The sets compiled once, in Set.cpp, rather than in every file that uses
// them: DESCRIBED(T, Less) with their description, PLAIN(T, Less) without.
#define ENGINE_SET_INSTANCES(DESCRIBED, PLAIN) \
    DESCRIBED(Symbol, std::less<Symbol>)       \
    DESCRIBED(String, std::less<String>)       \
    DESCRIBED(String, StringCompareCaseInsensitive) \
    DESCRIBED(int32_t, std::less<int32_t>)     \
    DESCRIBED(uint32_t, std::less<uint32_t>)   \
    PLAIN(void*, std::less<void*>)             \
    PLAIN(const void*, std::less<const void*>)

// The set and the tree classes below it; EXTERN is `extern` or empty.
#define ENGINE_SET_CLASSES(EXTERN, T, Less)                    \
    EXTERN template class LengthCheckedTree<Set<T, Less>::Base>; \
    EXTERN template class TreeContainerBase<Set<T, Less>::Base>; \
    EXTERN template class Set<T, Less>;

#define ENGINE_EXTERN_SET(T, Less) ENGINE_SET_CLASSES(extern, T, Less)
#define ENGINE_EXTERN_DESCRIBED_SET(T, Less) \
    ENGINE_EXTERN_SET(T, Less)               \
    extern template struct SetMeta<T, Less>;

ENGINE_SET_INSTANCES(ENGINE_EXTERN_DESCRIBED_SET, ENGINE_EXTERN_SET)

#undef ENGINE_EXTERN_SET
#undef ENGINE_EXTERN_DESCRIBED_SET
