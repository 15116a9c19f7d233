#pragma once

// Note categories: named, coloured kinds of notes, at most kMaxCount, kept
// by name in one map (names compared without regard to case when looked up
// or added). Identifiers come from the registry's own generator. The registry
// lasts for the process. Main thread.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>

class NoteCategory : public UID::Owner {
public:
    static constexpr uint32_t kMaxCount = 50;

    NoteCategory() = default;
    // A copy keeps the source's identifier.
    NoteCategory(const NoteCategory&) = default;
    NoteCategory& operator=(const NoteCategory&) = default;
    ~NoteCategory() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The category of that name (any case; the first in key order), or null.
    static const NoteCategory* FindByName(const String& name);
    static const NoteCategory* FindByID(int32_t id);

    String mName;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
};

ENGINE_CLASS_TYPE_NAME(NoteCategory);

// Members: Baseclass_UID::Owner, mName, mColor. No meta operations.
template <>
struct MetaClassBuilder<NoteCategory> {
    static void Build(MetaClassDescription& description);
};

ENGINE_MAP_CLASSES(extern, String, NoteCategory, std::less<String>)
extern template struct MapMeta<String, NoteCategory, std::less<String>>;

namespace NoteCategoryRegistry {

enum class AddResult { eAdded, eNameTaken, eFull };

// A new category with the next identifier; a name already present (which
// sets the engine error state to "name taken") or a full registry adds
// nothing.
AddResult Add(const String& name, const Color& color);
uint32_t GetCount();
// Forgets every category (shutdown and tests); identifiers go on counting.
void Clear();

} // namespace NoteCategoryRegistry
