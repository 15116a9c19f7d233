#pragma once

// Legacy dialog tests over a current language database: the handle registry
// up, a database made current, its lines added by id, and the preferences
// made (loaded, so that keys a test sets are read).

#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <memory>

// An empty database "lines.langdb", loaded under `handle` and made current.
inline LanguageDatabase* MakeCurrentLinesDatabase(Handle<LanguageDatabase>& handle) {
    auto* const database = static_cast<LanguageDatabase*>(GetMetaClassDescription<LanguageDatabase>()->New());
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol("lines.langdb")),
                                               database, GetMetaClassDescription<LanguageDatabase>());
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    LanguageDatabase::SetCurrent(String("lines.langdb"));
    return database;
}

// A line of the database by id, with its speaker and text.
inline LanguageResource& AddDatabaseLine(LanguageDatabase& database, int32_t id, const char* speaker,
                                         const char* text) {
    LanguageResource& line = database.mLanguageResources[id];
    line.SetID(id);
    line.SetPrefix(String(speaker));
    line.SetText(String(text));
    return line;
}

class LegacyLinesFixture : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        mpDatabase = MakeCurrentLinesDatabase(mhDatabase);
        mpCache = std::make_unique<ObjectCacheManager>();
        CreatePreferences();
        SetPreferencesLoaded(true);
    }
    void TearDown() override {
        SetPreferencesLoaded(false);
        ReleasePreferences();
        mpCache.reset();
        LanguageDatabase::ClearCurrent();
        mhDatabase = Handle<LanguageDatabase>();
        HandleRegistryFixture::TearDown();
    }

    LanguageResource& AddLine(int32_t id, const char* speaker, const char* text) {
        return AddDatabaseLine(*mpDatabase, id, speaker, text);
    }
    static void SetPreference(const char* key, float value) {
        GetPreferences()->SetKeyValue(Symbol(key), value);
    }

    std::unique_ptr<ObjectCacheManager> mpCache;
    Handle<LanguageDatabase> mhDatabase;
    LanguageDatabase* mpDatabase = nullptr;
};
