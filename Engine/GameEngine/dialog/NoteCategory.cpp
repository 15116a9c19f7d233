/*
 * Keeps the process-wide registry of note categories and describes the category type to the meta
 * system. Callers add through NoteCategoryRegistry::Add and read through the two finders, which
 * share one map made on first use. Identifiers come from a generator stored beside the map, not
 * inside it, so emptying the map does not restart them.
 */
#include "GameEngine/dialog/NoteCategory.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineErrorState.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <iterator>

ENGINE_MAP_CLASSES(, String, NoteCategory, std::less<String>)
template struct MapMeta<String, NoteCategory, std::less<String>>;

namespace {

using CategoryMap = Map<String, NoteCategory>;

struct Registry {
    CategoryMap mCategories;
    UID::Generator mIDs;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

NoteCategory::~NoteCategory() = default;

MetaClassDescription* NoteCategory::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<NoteCategory>();
}

const NoteCategory* NoteCategory::FindByName(const String& name) {
    for (const auto& [key, category] : GetRegistry().mCategories) {
        if (key.EqualsNoCase(name))
            return &category;
    }
    return nullptr;
}

const NoteCategory* NoteCategory::FindByID(int32_t id) {
    for (const auto& [key, category] : GetRegistry().mCategories) {
        if (category.miUniqueID == id)
            return &category;
    }
    return nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<NoteCategory>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    // offsetof cannot name a base class, so the base's offset is measured on a real object.
    const NoteCategory probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Owner", ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Owner*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
        {"mName", uint32_t(offsetof(NoteCategory, mName)), 0, GetMetaClassDescription<String>()},
        {"mColor", uint32_t(offsetof(NoteCategory, mColor)), 0, GetMetaClassDescription<Color>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

namespace NoteCategoryRegistry {

AddResult Add(const String& name, const Color& color) {
    // Tested before the size, so a duplicate name in a full registry answers eNameTaken.
    if (NoteCategory::FindByName(name)) {
        SetEngineErrorState(eEngineError_NameTaken);
        return AddResult::eNameTaken;
    }
    Registry& registry = GetRegistry();
    if (registry.mCategories.size() >= NoteCategory::kMaxCount)
        return AddResult::eFull;
    // Indexing inserts the entry, hence both refusals come first; a refused name leaves no trace
    // and uses up no identifier.
    NoteCategory& category = registry.mCategories[name];
    category.CreateWithGenerator(registry.mIDs);
    category.mName = name;
    category.mColor = color;
    return AddResult::eAdded;
}

uint32_t GetCount() { return uint32_t(GetRegistry().mCategories.size()); }

void Clear() { GetRegistry().mCategories.clear(); }

} // namespace NoteCategoryRegistry
