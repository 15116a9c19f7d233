// The console-style platform services, the installer's values and the mail
// functions, called from Lua as a game calls them.

#include "../script/ScriptTestSupport.h"
#include "../support/ScopedEnvironment.h"
#include "../support/TempFolder.h"

#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptCall.h"
#include "GameEngine/services/Platform_PC.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/services/ServicesScriptLibrary.h"
#include "Platform/win32/KeyStore.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace PlatformServicesScriptTest {

// A platform that lists what it is asked, in order, and refuses storage and
// sign-in so that answers passed on are told from the defaults.
class RecordingPlatform final : public QBPlatform {
public:
    void SetUserSignedIn(bool bSignIn, ScriptCall&) override {
        mCalls.push_back(bSignIn ? "SetUserSignedIn true" : "SetUserSignedIn false");
    }
    bool IsUserStorageAvailable() override {
        mCalls.push_back("IsUserStorageAvailable");
        return false;
    }
    bool IsUserSignedIn() override {
        mCalls.push_back("IsUserSignedIn");
        return false;
    }
    void OpenAchievementUI() override { mCalls.push_back("OpenAchievementUI"); }
    void SetUserContext(const String& key, const String& value) override {
        mCalls.push_back("SetUserContext " + key.ToStdString() + "=" + value.ToStdString());
    }
    void UnlockAchievement(const String& name) override { mCalls.push_back("UnlockAchievement " + name.ToStdString()); }
    // Answers {ACH_ONE = true}, the platform's own table.
    void GetAchievements(ScriptCall& call, const DCArray<String>* names) override {
        mCalls.push_back(names ? "GetAchievements with names" : "GetAchievements");
        call.PushNewTable();
        call.PushBool(true);
        call.SetField("ACH_ONE");
    }

    std::vector<std::string> mCalls;
};

RecordingPlatform* gpPlatform = nullptr;

// calls() -> the platform's calls since the last look, in order.
int TakeCalls(lua_State* L) {
    lua_newtable(L);
    if (!gpPlatform)
        return 1;
    lua_Integer index = 1;
    for (const std::string& call : gpPlatform->mCalls) {
        lua_pushlstring(L, call.data(), call.size());
        lua_rawseti(L, -2, index++);
    }
    gpPlatform->mCalls.clear();
    return 1;
}

// store(section, name, value): the installer's write into the user's key
// store; raises when the store refuses.
int Store(lua_State* L) {
    if (!Win32::KeyStore::User().Set(luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_checkstring(L, 3)))
        return luaL_error(L, "store: the key store refused %s", luaL_checkstring(L, 2));
    return 0;
}

class PlatformServicesScripts : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterServicesScriptFunctions();
        ScriptFixture::SetUp();
        lua_register(L, "calls", &TakeCalls);
        ASSERT_TRUE(ScriptTest::RunLuaFile("check_answers.lua"));
    }
    void TearDown() override {
        QBPlatform::SetPlatform(nullptr);
        gpPlatform = nullptr;
        ScriptFixture::TearDown();
    }
};

TEST_F(PlatformServicesScripts, FixedAnswersAndWhatThePlatformIsAsked) {
    gpPlatform = new RecordingPlatform();
    QBPlatform::SetPlatform(gpPlatform);
    EXPECT_TRUE(ScriptTest::RunLuaFile("platformservices/answers.lua"));
}

// Called from a script thread, the functions that hand the thread to the
// platform return at once: nothing here makes the thread wait.
TEST_F(PlatformServicesScripts, ScriptThreadsNeverWaitOnThePlatform) {
    gpPlatform = new RecordingPlatform();
    QBPlatform::SetPlatform(gpPlatform);
    EXPECT_TRUE(ScriptTest::RunLuaThread(
        "StartPlayingGame() ShowAchievementsUI() local all = GetAchievements() StopPlayingGame()\n"
        "expect_eq(all.ACH_ONE, true)"));
    EXPECT_EQ(gpPlatform->mCalls, (std::vector<std::string>{"SetUserSignedIn true", "OpenAchievementUI",
                                                            "GetAchievements", "SetUserSignedIn false"}));
}

TEST_F(PlatformServicesScripts, WithoutAPlatformTheSafeDefaults) {
    ASSERT_EQ(QBPlatform::Get(), nullptr);
    EXPECT_TRUE(ScriptTest::RunLuaFile("platformservices/without_platform.lua"));
}

// The key store of the test's own user folder, read through this machine's
// platform.
class InstallScripts : public PlatformServicesScripts {
protected:
    void SetUp() override {
        PlatformServicesScripts::SetUp();
        mEnvironment.Set("XDG_DATA_HOME", mFolder.Create("install_values"));
        ASSERT_FALSE(mFolder.Path().empty());
        QBPlatform::SetPlatform(new Platform_PC());
        lua_register(L, "store", &Store);
    }

    TempFolder mFolder;
    ScopedEnvironment mEnvironment;
};

TEST_F(InstallScripts, InstallerValuesComeFromTheKeyStoreOrAreNil) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("platformservices/install.lua"));
}

TEST_F(PlatformServicesScripts, MailAnswersOfAServiceThatSendsAndReadsNothing) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("mail/answers.lua"));
}

} // namespace PlatformServicesScriptTest
