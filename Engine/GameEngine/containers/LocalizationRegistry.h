#pragma once

// The localisation registry ("locreg"): localisation tags and the bit
// indices 0 to 23 they take in a LocalizeInfo word, kept both ways. A
// language database stores one beside its lines. Main thread.

#include "GameEngine/containers/Map.h"
#include "GameEngine/meta/LocalizeInfo.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <span>

class LocalizationRegistry {
public:
    static constexpr const char* kExtension = "locreg";
    static constexpr int32_t kTagCount = LocalizeInfo::kTagCount;

    // -1 when not registered.
    int32_t IndexOf(const Symbol& tag) const;
    // The empty Symbol for an index in no use.
    Symbol TagAt(int32_t index) const;
    bool Contains(const Symbol& tag) const { return IndexOf(tag) >= 0; }
    // The lowest free index; -1, registering nothing, when all are in use or
    // the tag is empty. A tag already registered keeps its index.
    int32_t Add(const Symbol& tag);
    void Remove(int32_t index);
    void Clear();

    // A language name sets the word's language; another name sets its tag's
    // bit, registering it first when addMissing. False, changing nothing,
    // for a name that gets no index.
    bool AddName(LocalizeInfo& info, const Symbol& name, bool addMissing);
    // Every name is tried; true when all succeeded.
    bool AddNames(LocalizeInfo& info, std::span<const Symbol> names, bool addMissing);
    // The word's tag bits, given by `from`, rebuilt for this registry; the
    // language is kept. A tag that gets no index here is dropped and the
    // result is false.
    bool Remap(LocalizeInfo& info, const LocalizationRegistry& from, bool addMissing);

    Map<Symbol, int32_t> mFlagIndexMap;
    Map<int32_t, Symbol> mFlagIndexMapReverse;
};

ENGINE_CLASS_TYPE_NAME(LocalizationRegistry);

// "mFlagIndexMap", "mFlagIndexMapReverse"; extension "locreg".
template <>
struct MetaClassBuilder<LocalizationRegistry> {
    static void Build(MetaClassDescription& description);
};
