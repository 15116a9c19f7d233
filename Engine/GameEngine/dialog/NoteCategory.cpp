#include "GameEngine/dialog/NoteCategory.h"

#include <vector>

namespace {

struct Registry {
    std::vector<NoteCategory> mCategories;
    int32_t mLastId = 0;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

const NoteCategory* NoteCategory::FindByName(const String& name) {
    for (const NoteCategory& category : GetRegistry().mCategories) {
        if (category.mName.EqualsNoCase(name))
            return &category;
    }
    return nullptr;
}

const NoteCategory* NoteCategory::FindByID(int32_t id) {
    for (const NoteCategory& category : GetRegistry().mCategories) {
        if (category.mId == id)
            return &category;
    }
    return nullptr;
}

namespace NoteCategoryRegistry {

AddResult Add(const String& name, const Color& color) {
    if (NoteCategory::FindByName(name))
        return AddResult::eNameTaken;
    Registry& registry = GetRegistry();
    if (registry.mCategories.size() >= NoteCategory::kMaxCount)
        return AddResult::eFull;
    NoteCategory category;
    category.mId = ++registry.mLastId;
    category.mName = name;
    category.mColor = color;
    registry.mCategories.push_back(category);
    return AddResult::eAdded;
}

uint32_t GetCount() { return uint32_t(GetRegistry().mCategories.size()); }

void Clear() { GetRegistry().mCategories.clear(); }

} // namespace NoteCategoryRegistry
