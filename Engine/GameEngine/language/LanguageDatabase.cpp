#include "GameEngine/language/LanguageDatabase.h"

#include "GameEngine/core/String.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/meta/Symbol.h"

namespace {
String& RequestedDatabase() {
    static String name;
    return name;
}
String& RequestedLanguage() {
    static String language;
    return language;
}
bool gbFurtherSearchDone = false;
LanguageDatabase* gpCurrent = nullptr;
}

LanguageDatabase::LanguageDatabase() = default;

LanguageDatabase::~LanguageDatabase() {
    if (gpCurrent == this)
        gpCurrent = nullptr;
}

LanguageDatabase* LanguageDatabase::GetCurrent() { return gpCurrent; }

void LanguageDatabase::SetCurrent(LanguageDatabase* database) { gpCurrent = database; }

LanguageResource* LanguageDatabase::FindResource(int32_t id) const {
    const auto it = mResources.find(id);
    return it == mResources.end() ? nullptr : it->second.get();
}

LanguageResource& LanguageDatabase::AddResource(int32_t id) {
    std::unique_ptr<LanguageResource>& entry = mResources[id];
    if (!entry) {
        entry = std::make_unique<LanguageResource>();
        entry->mId = id;
    }
    return *entry;
}

LanguageResource* LanguageDatabase::FindLanguageResource(Symbol) {
    // No database type holds lines yet.
    return nullptr;
}

void LanguageDatabase::SwitchDatabase(const String& name) {
    RequestedDatabase() = name;
}

void LanguageDatabase::SwitchLanguage(const String& language) {
    RequestedLanguage() = language;
}

const String& LanguageDatabase::GetRequestedDatabaseName() {
    return RequestedDatabase();
}

const String& LanguageDatabase::GetRequestedLanguage() {
    return RequestedLanguage();
}

void LanguageDatabase::ClearCurrentModified() {
    // Without a current database there is no mark to clear.
}

bool LanguageDatabase::FindInFurtherDatabases() {
    // Searched once until re-armed; no database type can be found yet.
    gbFurtherSearchDone = true;
    return false;
}

void LanguageDatabase::RearmFurtherDatabaseSearch() { gbFurtherSearchDone = false; }

void LanguageDatabase::Shutdown() {
    gpCurrent = nullptr;
    RequestedDatabase().clear();
    RequestedLanguage().clear();
}
