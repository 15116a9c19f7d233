#include "GameEngine/language/LanguageDB.h"

#include <algorithm>
#include <vector>

namespace {
// In the order the databases joined.
std::vector<LanguageDB*>& LoadedDatabases() {
    static std::vector<LanguageDB*> databases;
    return databases;
}
} // namespace

LanguageDB::~LanguageDB() {
    if (!mbLoaded)
        return;
    std::vector<LanguageDB*>& loaded = LoadedDatabases();
    loaded.erase(std::remove(loaded.begin(), loaded.end(), this), loaded.end());
}

LanguageRes& LanguageDB::AddLanguageRes(uint32_t id) {
    LanguageRes& res = mLanguageResources[id];
    res.mID = id;
    return res;
}

LanguageRes* LanguageDB::FindLanguageRes(uint32_t id) {
    const auto found = mLanguageResources.find(id);
    return found == mLanguageResources.end() ? nullptr : &found->second;
}

void LanguageDB::JoinLoadedDatabases() {
    if (mbLoaded)
        return;
    LoadedDatabases().push_back(this);
    mbLoaded = true;
}

LanguageRes* LanguageDB::FindLoadedLanguageRes(uint32_t id) {
    for (LanguageDB* const database : LoadedDatabases())
        if (LanguageRes* const res = database->FindLanguageRes(id))
            return res;
    return nullptr;
}

String LanguageResProxy::GetText() const {
    const LanguageRes* const res = mLangID == 0 ? nullptr : LanguageDB::FindLoadedLanguageRes(uint32_t(mLangID));
    return res ? res->mResolvedLocalData.mText : String();
}
