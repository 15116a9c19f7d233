// The Lang, Language and Localization script functions as a game calls
// them, over the Python-written databases of fixtures/make_language.py.

#include "../handles/HandleTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/content/ContentScriptLibrary.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/language/LanguageScriptLibrary.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/script/GeneralScriptLibrary.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Reads a whole fixture file as raw bytes; binary mode keeps line-end bytes from being translated.
// A file that can't be opened gives an empty result rather than an error, so a wrong path shows up
// only later, when a test finds the database unreadable.
MetaStreamTest::Bytes Fixture(const char* name) {
    std::ifstream file(std::filesystem::path(ENGINE_LANGUAGE_FIXTURES) / name, std::ios::binary);
    return MetaStreamTest::Bytes(std::istreambuf_iterator<char>(file), {});
}

// Gives each test a fresh object cache, loaded preferences, four database files and a running Lua
// state. The tests then run a Lua script against them and check from C++ what it left behind.
class LanguageScripts : public HandleTest::HandleFixture {
protected:
    void SetUp() override {
        HandleTest::HandleFixture::SetUp();
        // The returned descriptions are dropped: these calls are made for their effect alone,
        // before any database file is written or loaded.
        GetMetaClassDescription<LanguageDB>();
        GetMetaClassDescription<LanguageRes>();
        GetMetaClassDescription<LanguageDatabase>();
        GetMetaClassDescription<LanguageResource>();
        InstallHandleMetaOperationDefaults();
        // The cache has to exist before CreatePreferences, because the preferences live in it.
        mpCache = new ObjectCacheManager();
        CreatePreferences();
        SetPreferencesLoaded(true);
        // spanish.langdb is left out on purpose; the one test that needs it writes it itself.
        for (const char* name : {"harbour.landb", "pier.landb", "german.langdb", "english.langdb"})
            WriteFile(name, Fixture(name));
        InstallScriptServices();
        RegisterGeneralScriptFunctions();
        RegisterContentScriptFunctions();
        RegisterLanguageScriptFunctions();
        // The assertion ends SetUp on failure, so the test functions are never installed into a
        // Lua state that did not start.
        ASSERT_TRUE(ScriptManager::Initialize(false, false));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    }
    // Undoes SetUp roughly backwards: scripts stop first, and the preferences are released while
    // the cache that holds them still exists. The current language database is static state, so
    // without ClearCurrent a database chosen by one test would still be current in the next.
    void TearDown() override {
        ScriptManager::Shutdown();
        RemoveScriptServices();
        LanguageDatabase::ClearCurrent();
        SetPreferencesLoaded(false);
        ReleasePreferences();
        mpCache->Shutdown();
        delete mpCache;
        ResourcePatchSet::DestroyAll();
        HandleTest::HandleFixture::TearDown();
    }
    ObjectCacheManager* mpCache = nullptr;
};

// Tries the same line under four settings of the preference: whatever the script file uses, a
// stored false, a stored false while preferences count as not loaded, and a stored String.
TEST_F(LanguageScripts, LangFunctionsFindLinesByFullID) {
    ConsoleCapture console;
    EXPECT_TRUE(ScriptTest::RunLuaFile("lang_functions.lua")) << console.Text();
    // The preference keeps the comments; a non-bool value counts as true.
    const char* const kKeeps = "local pier = Load('pier.landb')\n"
                               "expect_eq(LangGetTextFromID('134254593'), '[sighs, beat] The tide turns.')\n"
                               "expect_eq(LangGetTextFromID('134254593', true), 'The tide turns.')\n";
    // With false stored, the one-argument call keeps "[sighs, beat]", while passing true as the
    // second argument still strips it, so the argument overrides the preference.
    GetPreferences()->SetKeyValue<bool>(Symbol("Strip director's comments"), false);
    EXPECT_TRUE(ScriptTest::RunLua(kKeeps, "keeps")) << console.Text();
    // Preferences not loaded yet count as true.
    SetPreferencesLoaded(false);
    // The stored value is still false here, so getting the stripped text shows that the loaded
    // flag outranks it.
    const char* const kStrips = "local pier = Load('pier.landb')\n"
                                "expect_eq(LangGetTextFromID('134254593'), 'The tide turns.')\n";
    EXPECT_TRUE(ScriptTest::RunLua(kStrips, "not loaded")) << console.Text();
    // Loaded again before the String is stored; otherwise the next run would strip because of the
    // flag and prove nothing about the value's type.
    SetPreferencesLoaded(true);
    GetPreferences()->SetKeyValue<String>(Symbol("Strip director's comments"), String("no"));
    EXPECT_TRUE(ScriptTest::RunLua(kStrips, "not a bool")) << console.Text();
}

TEST_F(LanguageScripts, LanguageFunctionsReadTheLegacyDatabases) {
    ConsoleCapture console;
    EXPECT_TRUE(ScriptTest::RunLuaFile("language_functions.lua")) << console.Text();
    // The script's choice of database must show in two places: the current database handle, and
    // the stored preference that names it.
    EXPECT_EQ(LanguageDatabase::GetCurrent().GetObjectName(), Symbol("german.langdb"));
    const String* const preference = GetPreferences()->FindKeyValueAs<String>(SettingKeys::kGameLanguageDatabase, 1);
    // An assertion rather than an expectation, since the pointer is dereferenced next.
    ASSERT_NE(preference, nullptr);
    EXPECT_EQ(*preference, String("german.langdb"));
    const Handle<LanguageDatabase> german(Symbol("german.langdb"));
    EXPECT_EQ(german.Get()->mLanguageResources.size(), 4u) << "LanguageDatabaseAdd adds nothing";
    EXPECT_EQ(german.Get()->FindResource(12)->mhAnimation.GetObjectName(), Symbol("keeper_12.anm"));
}

// Lets a script read the stored database name. It looks the preference up afresh on each call, so
// the script sees changes it has just made, and gets nil when no String is found.
int DatabasePreference(lua_State* L) {
    ScriptCall call(L);
    const String* const name = GetPreferences()->FindKeyValueAs<String>(SettingKeys::kGameLanguageDatabase, 1);
    return name ? call.ReturnText(*name) : call.ReturnNil();
}

TEST_F(LanguageScripts, SetDatabaseKeepsAPreferenceThatLoads) {
    // Registered by hand in this test's Lua state, so it must come before the script file runs.
    lua_register(ScriptManager::GetLuaState(), "database_preference", &DatabasePreference);
    WriteFile("spanish.langdb", Fixture("spanish.langdb"));
    ConsoleCapture console;
    EXPECT_TRUE(ScriptTest::RunLuaFile("language_database_names.lua")) << console.Text();
}

// An id, name or file argument that is none of those is reported and the
// lookup finds nothing, however the databases could answer.
TEST_F(LanguageScripts, UnreadableArgumentsFindNothing) {
    ConsoleCapture console;
    EXPECT_TRUE(ScriptTest::RunLuaFile("language_refusals.lua")) << console.Text();
}

// The set of open names is stored before the script runs, with "director_cut" as its only member;
// any other localization the script asks about is not open.
TEST_F(LanguageScripts, LocalizationFunctionsReadTheOpenLocalizations) {
    Set<String> open;
    open.insert(String("director_cut"));
    GetPreferences()->SetKeyValue(Symbol("Open Localizations"), open);
    ConsoleCapture console;
    EXPECT_TRUE(ScriptTest::RunLuaFile("localization_functions.lua")) << console.Text();
}

} // namespace
