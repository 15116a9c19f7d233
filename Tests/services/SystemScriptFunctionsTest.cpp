// The registry, text-file and shell script functions, called from Lua as a
// game calls them.

#include "../script/ScriptTestSupport.h"

#include "../support/ScopedEnvironment.h"
#include "../support/TempFolder.h"
#include "GameEngine/services/ServicesScriptLibrary.h"
#include "Platform/win32/Shell.h"

#include <string>
#include <vector>

namespace {

using ScriptTest::RunLuaFile;

// Runs Lua scripts against the registry, text-file and execute functions, with a temporary data
// folder and a hook that records web addresses instead of opening them. Each test prepares what
// its script needs and expects the script to succeed; the execute test also compares the recorded
// addresses.
class SystemScriptFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterServicesScriptFunctions();
        ScriptFixture::SetUp();
        mEnvironment.Set("XDG_DATA_HOME", mData.Create("system_script_data"));
        Win32::SetURLOpenHook(
            [](const std::string& url, void* user) {
                // The lambda captures nothing, so the list reaches it through the user pointer.
                static_cast<std::vector<std::string>*>(user)->push_back(url);
                return true;
            },
            &mOpened);
    }
    void TearDown() override {
        // The hook holds a pointer to mOpened, so it is removed before the fixture is destroyed.
        Win32::SetURLOpenHook(nullptr, nullptr);
        mFolder.Unmount();
        ScriptFixture::TearDown();
    }

    // Members are destroyed in reverse order, so mEnvironment goes before the folder its variable
    // names.
    TempFolder mData;
    ScopedEnvironment mEnvironment;
    ScriptTest::MountedScriptFolder mFolder;
    std::vector<std::string> mOpened;
};

TEST_F(SystemScriptFunctions, RegistryTextsReadBackAsValuesAndOnlyValuesAreWritten) {
    EXPECT_TRUE(RunLuaFile("system/registry.lua"));
}

TEST_F(SystemScriptFunctions, TextFilesComeThroughTheResourceLocations) {
    TempFolder game;
    ASSERT_TRUE(mFolder.Mount(game.Create("system_script_game") + "/", "<Game>/", "game"));
    const std::string text = "line one\r\nline two\r\n\r\n";
    mFolder.WriteFile("notes.txt", std::vector<uint8_t>(text.begin(), text.end()));
    // Written from an array by its bounds, so all five bytes reach the file; a C string would end
    // after "ab".
    const uint8_t withZero[] = {'a', 'b', 0, 'c', '\n'};
    mFolder.WriteFile("zero.txt", std::vector<uint8_t>(std::begin(withZero), std::end(withZero)));
    mFolder.WriteFile("empty.txt", {});
    EXPECT_TRUE(RunLuaFile("system/text_files.lua"));
}

TEST_F(SystemScriptFunctions, ExecuteOpensOnlyWebAddresses) {
    EXPECT_TRUE(RunLuaFile("system/execute.lua"));
    EXPECT_EQ(mOpened, (std::vector<std::string>{"https://example.com/a", "HTTP://example.com"}));
}

}  // namespace
