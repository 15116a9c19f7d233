// The platform functions, called from Lua as a game calls them: what reaches
// the platform object and the event log (a recording platform), and what a
// game gets from this machine's platform (key store, documents folder).

#include "../script/ScriptTestSupport.h"
#include "../support/ScopedEnvironment.h"
#include "../support/TempFolder.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/EventLog.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/EventLoggerEvent.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptCall.h"
#include "GameEngine/services/Platform_PC.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/services/ServicesScriptLibrary.h"
#include "Platform/win32/Shell.h"
#include "Platform/win32/System.h"

#include <lua.hpp>

#include <cstdio>
#include <iterator>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace PlatformScriptTest {

// What the platform and the event log were told, in order.
std::vector<std::string> gLog;

// The event recorder, the recording platform and the address hook all append to this one list, so
// a script also sees the order between a platform call and an event.
void Log(const std::string& line) { gLog.push_back(line); }

// %g drops trailing zeros and keeps six significant digits, so 2.5 gives "2.5" and 3.0 gives "3".
// A float such as 0.1f, slightly off once widened to double, still prints as "0.1".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Logs each event the logger hands over as "event", then its values (the
// frame stamp aside) as "<type> <key> <value> <severity>", newest key first.
class RecordingEvents final : public EventLog {
public:
    // The initializer asks whether a logger exists before the body calls Initialize. Asked
    // afterwards, the answer would hide that this object started the logger, and the destructor
    // would leave it running.
    RecordingEvents() : mbStartedLogger(!EventLogger::Exists()) {
        EventLogger::Initialize();
        Register();
    }
    ~RecordingEvents() override {
        // The recorder leaves the logger before a possible Shutdown. A logger that was already
        // there at construction is left running for whoever started it.
        Unregister();
        if (mbStartedLogger)
            EventLogger::Shutdown();
    }

    int OnEvent(EventLoggerEvent* event) override {
        Log("event");
        // A group can hold several values under one key, and each value gets a line of its own
        // with the key repeated. The frame stamp is skipped because it depends on how many frames
        // have run, which would make the expected lines unstable.
        for (const EventValueGroup* group = event->GetFirstGroup(); group; group = group->mpNext) {
            if (group->mKey == Symbol("EventFrame"))
                continue;
            for (const EventValue& value : group->GetValues())
                Log(Line(group->mKey, value));
        }
        return 1;
    }

private:
    // Keys and symbol values are written as CRC text, since that is what a Symbol gives here.
    // Scripts build the same text with crc(). Any type other than symbol or double is read as a
    // 64-bit integer.
    static std::string Line(Symbol key, const EventValue& value) {
        const std::string severity = " " + std::to_string(value.mSeverity);
        const std::string keyText = std::string(" ") + key.AsCrcText() + " ";
        switch (value.mType) {
        case EventValue::eType_Symbol:
            return "text" + keyText + value.GetSymbol().AsCrcText() + severity;
        case EventValue::eType_Double:
            return "double" + keyText + Number(value.GetDouble()) + severity;
        default:
            return "int" + keyText + std::to_string(value.GetInt64()) + severity;
        }
    }

    const bool mbStartedLogger;
};

const char* Flag(bool value) { return value ? "true" : "false"; }

// Keeps statistics by name and records every operation the functions call.
class RecordingPlatform final : public QBPlatform {
public:
    bool SetGlobalData(const String& section, const String& key, const String& value) override {
        Log(std::string("SetGlobalData ") + section.c_str() + " " + key.c_str() + " " + value.c_str());
        return true;
    }
    void UnlockAchievement(const String& name) override { Log(std::string("UnlockAchievement ") + name.c_str()); }
    void SetStatInt(const String& name, int32_t value) override {
        Log(std::string("SetStatInt ") + name.c_str() + " " + std::to_string(value));
    }
    void SetStatFloat(const String& name, float value) override {
        Log(std::string("SetStatFloat ") + name.c_str() + " " + Number(value));
    }
    // The query is logged before the lookup, so a name that is not kept still leaves a line. On a
    // miss the result is false and out keeps the caller's value.
    bool GetStatInt(const String& name, int32_t& out) override {
        Log(std::string("GetStatInt ") + name.c_str());
        const auto found = mInts.find(name.c_str());
        if (found == mInts.end())
            return false;
        out = found->second;
        return true;
    }
    bool GetStatFloat(const String& name, float& out) override {
        Log(std::string("GetStatFloat ") + name.c_str());
        const auto found = mFloats.find(name.c_str());
        if (found == mFloats.end())
            return false;
        out = found->second;
        return true;
    }
    void ResetStatsAndAchievements(bool bAlso) override { Log(std::string("Reset ") + Flag(bAlso)); }
    // Answers the names it was given as an array.
    void GetAchievements(ScriptCall& call, const DCArray<String>* names) override {
        // A null list and an empty list are told apart. Null logs "GetAchievements none", while an
        // empty list logs plain "GetAchievements". Both answer with a table that has no entries.
        if (!names) {
            Log("GetAchievements none");
            call.PushNewTable();
            return;
        }
        std::string line = "GetAchievements";
        for (int32_t index = 0; index < names->GetSize(); ++index)
            line += std::string(" ") + (*names)[index].c_str();
        Log(line);
        call.PushArray(names->GetSize(), [&](int32_t index) { call.PushText((*names)[index]); });
    }
    void StartExternalPlatforms() override { Log("StartExternalPlatforms"); }
    void OpenAccountPickerUI(ScriptCall&) override { Log("OpenAccountPickerUI"); }
    void OpenHelpUI() override { Log("OpenHelpUI"); }
    void OpenAchievementUI() override { Log("OpenAchievementUI"); }
    void SetUserSignedIn(bool bSignIn, ScriptCall&) override { Log(std::string("SetUserSignedIn ") + Flag(bSignIn)); }
    void SetPlayerSessionActive(bool bStarted) override { Log(std::string("SessionActive ") + Flag(bStarted)); }
    void SetPlayerSessionPaused(bool bPaused) override { Log(std::string("SessionPaused ") + Flag(bPaused)); }
    void ReportProgress(float progress) override { Log("ReportProgress " + Number(progress)); }
    void ReportEpisodesCompleted(int32_t count) override { Log("ReportEpisodesCompleted " + std::to_string(count)); }
    void ReportIncrementChoiceMade() override { Log("ReportIncrementChoiceMade"); }
    void ReportIncrementTimesDied() override { Log("ReportIncrementTimesDied"); }
    void SetUserContext(const String& key, const String& value) override {
        Log(std::string("SetUserContext ") + key.c_str() + " " + value.c_str());
    }
    void OpenURL(const String& address) override { Log(std::string("OpenURL ") + address.c_str()); }

    // The two maps overlap on purpose of the checks: "kills" is 7 as an integer and 0.25 as a
    // float, so the answer shows which typed query was used. "negative" exists only as an integer
    // and "time" only as a float, so asking for the other type fails.
    std::map<std::string, int32_t> mInts{{"kills", 7}, {"negative", -3}};
    std::map<std::string, float> mFloats{{"time", 2.5f}, {"kills", 0.25f}};
};

// log() -> the lines recorded since the last call, as an array.
int TakeLog(lua_State* L) {
    // The table is pushed first and stays at index -2 while each line sits above it. Lua arrays
    // count from 1, hence index + 1. The lines are pushed with their length, so the text is not
    // cut at a zero byte.
    lua_createtable(L, int(gLog.size()), 0);
    for (size_t index = 0; index < gLog.size(); ++index) {
        lua_pushlstring(L, gLog[index].data(), gLog[index].size());
        lua_rawseti(L, -2, int(index + 1));
    }
    // Emptying the list here makes the next log() return just what happened since, so a script can
    // check one step at a time.
    gLog.clear();
    return 1;
}

// crc(text) -> the text of the Symbol's CRC, as the log shows Symbols.
int SymbolCrc(lua_State* L) {
    // A missing argument or one that is not text raises a Lua error and does not return here.
    const char* const text = luaL_checkstring(L, 1);
    // lua_pushstring makes its own copy, so the temporary Symbol need not outlive this statement.
    lua_pushstring(L, Symbol(text).AsCrcText());
    return 1;
}

// Sets up what both kinds of platform test share: the script state, the event recorder and the Lua
// functions log() and crc(). It installs no platform itself. The derived fixtures do so after
// calling this SetUp, and this TearDown removes it.
class PlatformScriptFixture : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterServicesScriptFunctions();
        ScriptFixture::SetUp();
        // The list is a global that outlives a test, so it is cleared at both ends.
        gLog.clear();
        mEvents.emplace();
        lua_register(L, "log", &TakeLog);
        lua_register(L, "crc", &SymbolCrc);
    }
    void TearDown() override {
        // The recorder goes before the platform is removed and the log is cleared, so nothing that
        // follows can add event lines.
        mEvents.reset();
        QBPlatform::SetPlatform(nullptr);
        // This setting and the frame timer belong to the whole process. Scripts and tests here may
        // change them, so they are put back for whatever runs next.
        QBPlatform::SetShowNetworkDisconnectMessage(false);
        FrameTimer::Reset();
        gLog.clear();
        ScriptFixture::TearDown();
    }

    std::optional<RecordingEvents> mEvents;
};

// The script layer's own logic, against a recording platform.
class PlatformScriptFunctions : public PlatformScriptFixture {
protected:
    void SetUp() override {
        PlatformScriptFixture::SetUp();
        // The fixture keeps no pointer to the platform, because everything it needs to see arrives
        // through the log.
        QBPlatform::SetPlatform(new RecordingPlatform());
    }
};

TEST_F(PlatformScriptFunctions, OperationsReachThePlatformWithTheirArguments) {
    // The expectations are in the Lua script, which reads the recorded calls through log(). This
    // side just reports whether the script ran without an error.
    EXPECT_TRUE(ScriptTest::RunLuaFile("platform/forwarding.lua"));
}

TEST_F(PlatformScriptFunctions, StatisticTypesAndValueTexts) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("platform/statistics.lua"));
}

// The clock stands at 3.1 s: the event's time is 3.
TEST_F(PlatformScriptFunctions, WebPagesAreLoggedAndOnlyWebAddressesOpened) {
    // The sum lies a tenth past the whole second, so the float rounding of 31 additions cannot
    // bring it below 3.
    for (int frame = 0; frame < 31; ++frame)
        FrameTimer::UpdateWithElapsed(0.1f);
    EXPECT_TRUE(ScriptTest::RunLuaFile("platform/open_url.lua"));
}

// This machine's platform, with its key store and the user's documents in
// folders of the test's own. Steam and Galaxy are not present.
class PlatformPCScriptFunctions : public PlatformScriptFixture {
protected:
    void SetUp() override {
        PlatformScriptFixture::SetUp();
        // The variables are set before the Platform_PC is made and before a script runs, so that
        // no lookup can reach the real user's folders.
        mEnvironment.Set("XDG_DATA_HOME", mData.Create("platform_script_data"));
        mEnvironment.Set("XDG_DOCUMENTS_DIR", mDocuments.Create("platform_script_documents"));
        QBPlatform::SetPlatform(new Platform_PC());
        // The hook stands in for really opening an address: it logs the address and reports
        // success. The lambda captures nothing and the user pointer is null, because the log is a
        // global.
        Win32::SetURLOpenHook(
            [](const std::string& url, void*) {
                Log("opened " + url);
                return true;
            },
            nullptr);
        // The name differs from machine to machine, so the script gets it as a global to compare
        // with the platform's answer.
        const std::string computer = Win32::ComputerName();
        lua_pushlstring(L, computer.data(), computer.size());
        lua_setglobal(L, "computer_name");
    }
    void TearDown() override {
        Win32::SetURLOpenHook(nullptr, nullptr);
        // The platform is removed before the locations are destroyed, since it may still refer to
        // one of them. The base's own call comes too late for that.
        QBPlatform::SetPlatform(nullptr);
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        PlatformScriptFixture::TearDown();
    }

    TempFolder mData;
    TempFolder mDocuments;
    // Members are destroyed in reverse order, so this goes before the two folders whose paths it
    // was given.
    ScopedEnvironment mEnvironment;
};

TEST_F(PlatformPCScriptFunctions, FixedAnswers) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("platform/fixed_answers.lua"));
}

TEST_F(PlatformPCScriptFunctions, GlobalDataKeepsTextsAndNumbersInTheKeyStore) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("platform/global_data.lua"));
}

// The folder is made below the documents, mounted once under its name and
// data-only; names that could leave it are refused.
TEST_F(PlatformPCScriptFunctions, ExternalUserSpaceMountsADataOnlyDocumentsFolder) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("platform/external_user_space.lua"));
    // The location mounted by the script outlives the script run, which lets this side look it up
    // by its logical name.
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol("<Exported>/"));
    ASSERT_TRUE(location);
    EXPECT_TRUE(location->IsDataOnly());
    // The cast checks that the location is backed by a real directory, and gives access to its
    // path for the comparison below.
    const auto* const folder = dynamic_cast<const ResourceConcreteLocation_Directory*>(location.Get());
    ASSERT_NE(folder, nullptr);
    const std::string expected = mDocuments.Path() + "Quobrine Games/Exported Saves/";
    EXPECT_EQ(std::string(folder->GetDirectory()->GetPath().c_str()), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // Nothing was made for a refused name.
    const std::filesystem::directory_iterator made(mDocuments.Path() + "Quobrine Games/");
    // The iterator itself serves as the range. A count of 1 leaves room for "Exported Saves" and
    // nothing else.
    EXPECT_EQ(std::distance(begin(made), end(made)), 1);
}

}  // namespace PlatformScriptTest
