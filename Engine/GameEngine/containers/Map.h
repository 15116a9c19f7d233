#pragma once

// The engine's ordered map: unique keys, each with one value, in ascending
// key order. The standard tree with pooled nodes, editable through
// ContainerInterface, and the engine's only keyed container: elements are
// named by their keys' text, and the interface hands out keys and the key
// type's description.
//
// A position index from the container interface steps from the smallest
// key: a negative index is the smallest, one at or past the count the end.
// Setting and inserting through the interface go by key and ignore the
// index; resizing and clearing through it do nothing (ContainerClear removes
// position 0 until none is left). Insertion through the map's own operations
// is length-checked ("map/set<T> too long"), and erasing the end position
// raises "invalid map/set<T> iterator".

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/ContainerLength.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>

namespace MapDetail {

// A key's text through its type's ToString; empty when the type has none.
String KeyText(const void* key, MetaClassDescription* keyType);

} // namespace MapDetail

template <class K, class V, class Less = std::less<K>>
class Map : public TreeContainerBase<std::map<K, V, Less, StdAllocator<std::pair<const K, V>>>> {
public:
    using Base = std::map<K, V, Less, StdAllocator<std::pair<const K, V>>>;
    using Checked = LengthCheckedTree<Base>;
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::key_type;
    using typename Base::mapped_type;
    using typename Base::value_type;

    Map() = default;
    Map(std::initializer_list<value_type> values) {
        for (const value_type& value : values)
            this->insert(value);
    }

    // A key and a value go straight into their node; the key is not copied
    // twice. An existing key wins.
    using Checked::emplace;
    template <class Key, class Value>
    std::pair<iterator, bool> emplace(Key&& key, Value&& value) {
        return try_emplace(std::forward<Key>(key), std::forward<Value>(value));
    }

    // The value of key, inserting V's default when the key is absent.
    V& operator[](const K& key) { return try_emplace(key).first->second; }
    V& operator[](K&& key) { return try_emplace(std::move(key)).first->second; }
    // Inserts (key, V(args...)) when the key is absent; nothing is made when
    // it is present.
    template <class Key, class... Args>
    std::pair<iterator, bool> try_emplace(Key&& key, Args&&... args) {
        const auto [at, found] = Checked::Find(key);
        if (found)
            return {at, false};
        Checked::CheckLength(Base::size());
        return {Base::emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(std::forward<Key>(key)),
                                   std::forward_as_tuple(std::forward<Args>(args)...)),
                true};
    }

    // ---- ContainerInterface ----------------------------------------------
    MetaClassDescription* GetElementClassDescription() const override {
        return ContainerElementDescription<V>::Get();
    }
    // The key's text; empty at or past the count.
    String GetElementName(int32_t index) const override {
        const const_iterator it = this->StepTo(index);
        return it == Base::cend() ? String() : MapDetail::KeyText(&it->first, GetKeyClassDescription());
    }
    // Null at or past the count.
    void* GetElement(int32_t index) override {
        const iterator it = this->StepTo(index);
        return it == Base::end() ? nullptr : &it->second;
    }

    // The cursor is one heap word holding the current entry's iterator.
    void BeginIteration(ContainerIterationState& state) override { Cursor::Begin(state, Base::begin()); }
    void RestartIteration(ContainerIterationState& state) override { Cursor::Restart(state, Base::begin()); }
    bool IsIterationDone(ContainerIterationState& state) override { return Cursor::IsDone(state, Base::end()); }
    bool AdvanceIteration(ContainerIterationState& state) override { return Cursor::Advance(state, Base::end()); }
    String GetIteratedElementName(ContainerIterationState& state) override {
        return IsIterationDone(state) ? String()
                                      : MapDetail::KeyText(&Cursor::Of(state)->first, GetKeyClassDescription());
    }
    void* GetIteratedElement(ContainerIterationState& state) override {
        return IsIterationDone(state) ? nullptr : &Cursor::Of(state)->second;
    }
    void* GetIteratedKey(ContainerIterationState& state) override {
        return IsIterationDone(state) ? nullptr : ContainerMeta::Address(Cursor::Of(state)->first);
    }

    bool HasKeys() const override { return true; }
    // Null at or past the count.
    void* GetKey(int32_t index) override {
        const iterator it = this->StepTo(index);
        return it == Base::end() ? nullptr : ContainerMeta::Address(it->first);
    }
    MetaClassDescription* GetKeyClassDescription() const override { return ContainerElementDescription<K>::Get(); }

    // Sets by key through the notifying SetElement, so InsertElement on a
    // map notifies twice.
    void DoInsertElement(int32_t index, const void* pKey, const void* pValue,
                         MetaClassDescription* pValueDescription) override {
        this->SetElement(index, pKey, pValue, pValueDescription);
    }
    // The entry of the key gets a copy of the value (V's default when pValue
    // is null), inserted when absent. Without a key nothing changes.
    void DoSetElement(int32_t, const void* pKey, const void* pValue, MetaClassDescription*) override {
        if (!pKey)
            return;
        V& slot = (*this)[*static_cast<const K*>(pKey)];
        if (pValue)
            slot = *static_cast<const V*>(pValue);
        else
            slot = ContainerElementDefault<V>::Make();
    }

private:
    using Cursor = ContainerIteration::NodeCursor<iterator>;
};

// ---- Type description and meta operations -----------------------------------

template <class K, class V, class Less>
struct TypeName<Map<K, V, Less>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<K, V, Less>("class Map");
        return name;
    }
};

template <class K, class V, class Less>
struct MapMeta {
    using MapType = Map<K, V, Less>;

    static MetaClassDescription* KeyType() { return ContainerElementDescription<K>::Get(); }
    static MetaClassDescription* ValueType() { return ContainerElementDescription<V>::Get(); }

    // Each value sits in an object named by its key's text (String keys), by
    // its key (Symbol keys) or anonymous (every other key). Only JSON streams
    // are shaped by it.
    struct ValueObject {
        MetaStream* stream;
        const K& key;
        void* token = nullptr;

        ValueObject(MetaStream* s, const K& k) : stream(s), key(k) {
            if constexpr (std::is_same_v<K, String>)
                stream->BeginObject(key.c_str(), 0);
            else if constexpr (std::is_same_v<K, Symbol>)
                stream->BeginObjectSymbol(key, 0);
            else
                token = stream->BeginAnonObject(nullptr);
        }
        ~ValueObject() {
            if constexpr (std::is_same_v<K, String>)
                stream->EndObject(key.c_str());
            else if constexpr (std::is_same_v<K, Symbol>)
                stream->EndObjectSymbol(key);
            else
                stream->EndAnonObject(token);
        }
    };

    // Writes the count, then each entry's key and value in ascending key
    // order. Reading sets every stored entry by key: entries already present
    // stay, and a key stored twice reads its second value into the same
    // entry. Every entry is read even after one fails; reading stops when
    // the stream itself is in error (its data is exhausted or damaged, or
    // the count does not fit the bytes left) or the map is full. 1 when every
    // key and value succeeded, else 0.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* map = static_cast<MapType*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        int32_t count = int32_t(map->size());
        stream->serialize_int(&count);
        if (count <= 0)
            return stream->HasError() ? 0 : 1;
        MetaClassDescription* const keyType = KeyType();
        MetaClassDescription* const valueType = ValueType();
        const MetaOperation serializeKey =
            ContainerMeta::ElementOperation(keyType, eMetaOpSerialize, &MetaOperation_Serialize);
        const MetaOperation serializeValue =
            ContainerMeta::ElementOperation(valueType, eMetaOpSerialize, &MetaOperation_Serialize);
        bool allDone = true;
        if (stream->IsWriting()) {
            for (auto& [key, value] : *map) {
                allDone &= serializeKey(ContainerMeta::Address(key), keyType, nullptr, stream) == 1;
                const ValueObject scope(stream, key);
                allDone &= serializeValue(&value, valueType, nullptr, stream) == 1;
            }
        } else if (!ContainerMeta::StoredCountFits(stream, count)) {
            stream->SetError();
        } else {
            for (int32_t i = 0; i < count; ++i) {
                if (stream->HasError() || ContainerLength::IsTreeFull(map->size(), sizeof(value_type))) {
                    stream->SetError();
                    break;
                }
                K key{};
                allDone &= serializeKey(&key, keyType, nullptr, stream) == 1;
                if (stream->HasError())
                    break;
                // The key moves into its node.
                const auto at = map->try_emplace(std::move(key)).first;
                const ValueObject scope(stream, at->first);
                allDone &= serializeValue(&at->second, valueType, nullptr, stream) == 1;
            }
        }
        return allDone && !stream->HasError() ? 1 : 0;
    }

    // Each key's and then each value's SerializeFinish, in key order.
    static int32_t SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        return ForEachKeyAndValue(*static_cast<MapType*>(object), eMetaOpSerializeFinish,
                                  &MetaOperation_SerializeFinish, stream, [](int32_t r) { return r == 1; });
    }

    // Each key's and then each value's checksum, in key order; the count
    // takes no part.
    static int32_t ComputeChecksum(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
        return ForEachKeyAndValue(*static_cast<MapType*>(object), eMetaOpComputeChecksum,
                                  &MetaOperation_ComputeChecksum, record, [](int32_t r) { return r != 0; });
    }

    // Equal counts and, in key order, equivalent keys and equivalent values.
    static int32_t Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* map = static_cast<MapType*>(object);
        auto* record = static_cast<MetaEquivalenceRecord*>(userData);
        const auto* other = static_cast<const MapType*>(record->mpOther);
        record->mbEqual = false;
        if (!other || other->size() != map->size())
            return 1;
        MetaClassDescription* const keyType = KeyType();
        MetaClassDescription* const valueType = ValueType();
        const MetaOperation keysEqual = ContainerMeta::ElementOperation(keyType, eMetaOpEquivalence,
                                                                        &MetaOpEquivalenceDefault);
        const MetaOperation valuesEqual = ContainerMeta::ElementOperation(valueType, eMetaOpEquivalence,
                                                                          &MetaOpEquivalenceDefault);
        auto theirs = other->begin();
        for (auto& [key, value] : *map) {
            MetaEquivalenceRecord keys{false, &theirs->first};
            keysEqual(ContainerMeta::Address(key), keyType, nullptr, &keys);
            if (!keys.mbEqual)
                return 1;
            MetaEquivalenceRecord values{false, &theirs->second};
            valuesEqual(&value, valueType, nullptr, &values);
            if (!values.mbEqual)
                return 1;
            ++theirs;
        }
        record->mbEqual = true;
        return 1;
    }

    static inline MetaMemberDescription sBaseMember{};
    static inline MetaOperationDescription sOperations[4]{};

    static void Build(MetaClassDescription& description) {
        TreeContainer::DescribeBase<MapType>(description, sBaseMember);
        MarkValueTypeIfAllAre(description, {KeyType(), ValueType()});
        ContainerMeta::Install(description, sOperations[0], eMetaOpSerialize, &Serialize);
        ContainerMeta::Install(description, sOperations[1], eMetaOpSerializeFinish, &SerializeFinish);
        ContainerMeta::Install(description, sOperations[2], eMetaOpComputeChecksum, &ComputeChecksum);
        ContainerMeta::Install(description, sOperations[3], eMetaOpEquivalence, &Equivalence);
    }

private:
    using value_type = typename MapType::value_type;

    // Runs id on every key and then its value, in key order, never stopping
    // early; 1 when every result passes.
    template <class Passes>
    static int32_t ForEachKeyAndValue(MapType& map, int32_t id, MetaOperation fallback, void* userData,
                                      Passes passes) {
        MetaClassDescription* const keyType = KeyType();
        MetaClassDescription* const valueType = ValueType();
        const MetaOperation onKey = ContainerMeta::ElementOperation(keyType, id, fallback);
        const MetaOperation onValue = ContainerMeta::ElementOperation(valueType, id, fallback);
        bool allDone = true;
        for (auto& [key, value] : map) {
            allDone &= passes(onKey(ContainerMeta::Address(key), keyType, nullptr, userData));
            allDone &= passes(onValue(&value, valueType, nullptr, userData));
        }
        return allDone ? 1 : 0;
    }
};

template <class K, class V, class Less>
struct MetaClassBuilder<Map<K, V, Less>> {
    static void Build(MetaClassDescription& description) { MapMeta<K, V, Less>::Build(description); }
};

namespace MapDetail {
using StringArraysByString = Map<String, DCArray<String>>;
using IntsByInt = Map<int32_t, int32_t>;
using FloatsByInt = Map<int32_t, float>;
} // namespace MapDetail

// The maps compiled once, in Map.cpp, rather than in every file that uses
// them: DESCRIBED(K, V, Less) with their description, PLAIN(K, V, Less)
// without.
#define ENGINE_MAP_INSTANCES(DESCRIBED, PLAIN)                                    \
    DESCRIBED(String, int32_t, std::less<String>)                                 \
    DESCRIBED(String, float, std::less<String>)                                   \
    DESCRIBED(String, bool, std::less<String>)                                    \
    DESCRIBED(String, String, std::less<String>)                                  \
    DESCRIBED(String, DCArray<uint8_t>, std::less<String>)                        \
    DESCRIBED(String, DCArray<String>, std::less<String>)                         \
    DESCRIBED(String, MapDetail::StringArraysByString, std::less<String>)         \
    DESCRIBED(String, Set<Symbol>, std::less<String>)                             \
    DESCRIBED(Symbol, int32_t, std::less<Symbol>)                                 \
    DESCRIBED(Symbol, float, std::less<Symbol>)                                   \
    DESCRIBED(Symbol, bool, std::less<Symbol>)                                    \
    DESCRIBED(Symbol, Symbol, std::less<Symbol>)                                  \
    DESCRIBED(Symbol, String, std::less<Symbol>)                                  \
    DESCRIBED(int32_t, int32_t, std::less<int32_t>)                               \
    DESCRIBED(int32_t, float, std::less<int32_t>)                                 \
    DESCRIBED(int32_t, String, std::less<int32_t>)                                \
    DESCRIBED(int32_t, Symbol, std::less<int32_t>)                                \
    DESCRIBED(uint32_t, Set<Symbol>, std::less<uint32_t>)                         \
    DESCRIBED(String, Set<Symbol>, StringCompareCaseInsensitive)                  \
    DESCRIBED(String, double, std::less<String>)                                  \
    PLAIN(Symbol, uint64_t, std::less<Symbol>)                                    \
    PLAIN(int32_t, bool, std::less<int32_t>)                                      \
    PLAIN(int32_t, const char*, std::less<int32_t>)                               \
    PLAIN(int32_t, MapDetail::IntsByInt, std::less<int32_t>)                      \
    PLAIN(int32_t, MapDetail::FloatsByInt, std::less<int32_t>)                    \
    PLAIN(uint32_t, uint32_t, std::less<uint32_t>)                                \
    PLAIN(void*, bool, std::less<void*>)

// The map and the tree classes below it; EXTERN is `extern` or empty.
#define ENGINE_MAP_CLASSES(EXTERN, K, V, Less)                             \
    EXTERN template class LengthCheckedTree<Map<K, V, Less>::Base>;        \
    EXTERN template class TreeContainerBase<Map<K, V, Less>::Base>;        \
    EXTERN template class Map<K, V, Less>;

#define ENGINE_EXTERN_MAP(K, V, Less) ENGINE_MAP_CLASSES(extern, K, V, Less)
#define ENGINE_EXTERN_DESCRIBED_MAP(K, V, Less) \
    ENGINE_EXTERN_MAP(K, V, Less)               \
    extern template struct MapMeta<K, V, Less>;

ENGINE_MAP_INSTANCES(ENGINE_EXTERN_DESCRIBED_MAP, ENGINE_EXTERN_MAP)

#undef ENGINE_EXTERN_MAP
#undef ENGINE_EXTERN_DESCRIBED_MAP
