#include "GameEngine/language/LanguageDatabase.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <string>

namespace {
String& RequestedDatabase() {
    static String name;
    return name;
}
String& RequestedLanguage() {
    static String language;
    return language;
}
Handle<LanguageDatabase>& CurrentDatabase() {
    static Handle<LanguageDatabase> current;
    return current;
}
bool gbFurtherSearchDone = false;
}

Handle<LanguageDatabase> LanguageDatabase::GetCurrent() { return CurrentDatabase(); }

void LanguageDatabase::SetCurrent(const Handle<LanguageDatabase>& database) { CurrentDatabase() = database; }

Ptr<LanguageResource> LanguageDatabase::FindResource(int32_t id) {
    const auto found = mResources.find(id);
    return Ptr<LanguageResource>(found == mResources.end() ? nullptr : &found->second.Get());
}

LanguageResource* LanguageDatabase::FindLanguageResource(Symbol name) {
    for (auto& [id, holder] : mResources)
        if (holder.Get().mName == name)
            return &holder.Get();
    return nullptr;
}

LanguageResource& LanguageDatabase::AddResource(int32_t id) {
    LanguageResource& resource = mResources[id].Get();
    resource.mId = id;
    resource.mName = Symbol(String(std::to_string(id).c_str()) + "." + LanguageResource::kExtension);
    return resource;
}

bool LanguageDatabase::IsModified() const {
    for (const auto& [id, holder] : mResources)
        if (holder.Get().IsModified())
            return true;
    return false;
}

void LanguageDatabase::ClearModified() {
    for (auto& [id, holder] : mResources)
        holder.Get().ClearModified();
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
    const Handle<LanguageDatabase> current = GetCurrent();
    if (LanguageDatabase* const database = current.IsEmpty() ? nullptr : current.Get())
        database->ClearModified();
}

bool LanguageDatabase::FindInFurtherDatabases() {
    // Searched once until re-armed; no database type can be found yet.
    gbFurtherSearchDone = true;
    return false;
}

void LanguageDatabase::RearmFurtherDatabaseSearch() { gbFurtherSearchDone = false; }

void LanguageDatabase::Shutdown() {
    CurrentDatabase().Clear();
    RequestedDatabase().clear();
    RequestedLanguage().clear();
}
