// A dialog whose lines live in per-language databases, as a game meets it:
// keeper.dlog (flag 0x4) and keeper_english.landb and keeper_german.landb,
// written by dlog/make_dialogs.py, lie in a folder under "<>" and are found
// by name. The folder holds no preload data and no dialog system settings.
// Lua helpers (lua/dlg_language_files.lua): set_game_language(name) runs the
// "Game Language" callback as the preferences do; finish_loads(name, ...)
// lets the named resources' asynchronous loads end and runs what waited for
// them.

#include "DlgManagerFixture.h"

#include "../handles/HandleTestSupport.h"
#include "../scene/AsyncLoadingSupport.h"

#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/String.h"

#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace DlgExternalLanguageTest {

int SetGameLanguage(lua_State* L) {
    const char* const name = luaL_checkstring(L, 1);
    DialogSystemPreferenceCallbacks::OnGameLanguage(String(name));
    return 0;
}

// finish_loads(name, ...): waits for the named resources' loads, finishes
// them and runs the actions that waited for them.
int FinishLoads(lua_State* L) {
    std::vector<HandleBase> held;
    std::vector<HandleObjectInfo*> records;
    for (int arg = 1; arg <= lua_gettop(L); ++arg) {
        HandleBase handle;
        HandleObjectInfoRegistry::Get()->Find(handle, ResourceAddress::ConstructFromString(String(luaL_checkstring(L, arg))));
        if (HandleObjectInfo* const record = handle.GetHandleObjectInfo()) {
            records.push_back(record);
            held.push_back(handle);
        }
    }
    AsyncLoadManager::Get()->WaitForAll(records);
    AsyncLoadManager::Get()->Update();
    MTQueuedAction::RunConditionalQueue(64);
    lua_settop(L, 0);
    return 0;
}

class DlgLanguageFiles : public DialogTest::DlgManagerFixture {
protected:
    void SetUp() override {
        DlgManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        SceneTest::StartAsyncLoading();
        if (HasFatalFailure())
            return;
        HandleTest::ResetLocations();
        const std::string& folder = mFolder.Create("dlg_language");
        ASSERT_FALSE(folder.empty());
        for (const char* const name : {"keeper.dlog", "keeper_english.landb", "keeper_german.landb"})
            std::filesystem::copy_file(std::filesystem::path(ENGINE_DIALOG_FIXTURES) / name, folder + name);
        CreateMasterLocation();
        ResourceConcreteLocation_Directory::Create(mLocation, Symbol("<DlgLanguageFiles>/"), String(folder.c_str()),
                                                   false);
        ASSERT_TRUE(mLocation);
        GetMasterLocation()->AddChild(Symbol("dialogs"), 10, mLocation.Get());
        DialogSystemPreferenceCallbacks::OnGameLanguage(String("english"));
        lua_register(L, "set_game_language", &SetGameLanguage);
        lua_register(L, "finish_loads", &FinishLoads);
    }

    void TearDown() override {
        SceneTest::StopAsyncLoading();
        DlgManagerFixture::TearDown();
        mLocation = nullptr;
        HandleTest::ResetLocations();
    }

    TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
};

// The lines follow the game language, there and back.
TEST_F(DlgLanguageFiles, LinesComeFromTheDatabaseOfTheGameLanguage) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dlg_language_files.lua")) << mpConsole->Text();
}

// Without preload data and without dialog system settings, a preload,
// queued or at once, schedules nothing and writes nothing.
TEST_F(DlgLanguageFiles, APreloadWithoutItsDataSaysNothing) {
    mpConsole->Clear();
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        DlgPreload("keeper.dlog", "greeting", 0)
        DlgPreload("keeper.dlog", "tide reply", 0.5, 2, 1, false, true)
        finish_loads("keeper.dlog", "keeper.dlog.preloadpackagertd")
        DlgPreload("keeper.dlog", "greeting", 0)
        finish_loads("keeper.dlog", "keeper.dlog.preloadpackagertd")
    )"));
    EXPECT_EQ(mpConsole->Text(), "");
}

} // namespace DlgExternalLanguageTest
