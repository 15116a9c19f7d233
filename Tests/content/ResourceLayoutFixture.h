#pragma once

// Fixture of the resource layout tests: the script fixture with the master
// location, the resource framer and a temporary folder, which is the game
// folder. Everything made (sets, locations, directories) ends with the test.

#include "../script/ScriptTestSupport.h"
#include "../support/TempFolder.h"

#include "GameEngine/content/ContentScriptLibrary.h"
#include "GameEngine/content/ContentServices.h"
#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/content/ResourceRoots.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "../support/JoinedText.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace ContentTest {

inline std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}
// `code` with every "$NAME" of the pairs replaced by its value.
inline std::string Fill(std::string code, std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
        const std::string token = std::string("$") + name;
        for (size_t at = code.find(token); at != std::string::npos; at = code.find(token, at + value.size()))
            code.replace(at, token.size(), value);
    }
    return code;
}

// Runs a case file of the tests' lua/ folder with the given texts set as
// globals first (folders and names the test made).
inline bool RunCaseFile(const std::string& file,
                        std::initializer_list<std::pair<const char*, std::string>> globals = {}) {
    lua_State* const L = ScriptManager::GetLuaState();
    for (const auto& [name, value] : globals) {
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
    }
    return ScriptTest::RunLuaFile(file);
}

// The text a Symbol value shows in Lua.
inline std::string SymbolShown(const char* name) {
    return "symbol: \"" + std::to_string(Symbol(name).GetCRC()) + "\"";
}
// The same, quoted for a Lua chunk.
inline std::string SymbolText(const char* name) { return TestText::Joined("'", SymbolShown(name), "'"); }

// The game folder as the field says.
class GameFolderIs final : public GameFolderService {
public:
    String GetGameFolder() override { return String(mPath.c_str()); }

    std::string mPath;
};

class ResourceLayoutFixture : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterContentScriptFunctions();
        ScriptFixture::SetUp();
        CreateMasterLocation();
        ResourceFramer::Initialize();
        // Capitals in the folder names show which texts are lower-cased.
        mRoot = mTemp.Create("ResourceLayout");
        ASSERT_FALSE(mRoot.empty());
        mGameFolder.mPath = mRoot;
        Service<GameFolderService>::Install(mGameFolder);
    }

    void TearDown() override {
        Service<GameFolderService>::Remove(mGameFolder);
        ResourceFramer::Shutdown();
        ResourcePatchSet::DestroyAll();
        SetDefaultLocation(nullptr);
        DestroyAllLocations();
        ResourceDirectory::ClearRegistry();
        ClearMasterLocation();
        ScriptFixture::TearDown();
        mTemp.Remove();
    }

    // What bundles need running: the scheduler, the main-thread call queue
    // and the descriptions of bundles and of the sets they hold. The caller
    // shuts the first two down after TearDown.
    void StartBundleServices() {
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
        GetMetaClassDescription<PropertySet>();
        GetMetaClassDescription<ResourceBundle>();
    }

    // A new folder under the temporary one; its path ends in "/".
    std::string MakeFolder(const std::string& name) const {
        const std::string path = mRoot + name + "/";
        std::filesystem::create_directories(path);
        return path;
    }

    // A folder holding `files` (each holding the folder's name), as the
    // concrete location `name` ("<Name>/"); answers the folder's path.
    std::string MountFolder(const char* folderName, const char* name, std::initializer_list<const char*> files,
                            Ptr<ResourceConcreteLocation>* outLocation = nullptr) {
        const std::string folder = MakeFolder(folderName);
        for (const char* file : files)
            WriteText(folder + file, folderName);
        Ptr<ResourceConcreteLocation> location;
        ResourceConcreteLocation_Directory::Create(location, Symbol(name), String(folder.c_str()), false);
        EXPECT_TRUE(location) << folder;
        if (outLocation)
            *outLocation = location;
        return folder;
    }

    // The reports under "ScriptError" since the test began.
    int ScriptErrors() const { return mpConsole->CountCategory("ScriptError"); }

    static void WriteText(const std::string& path, const std::string& text) {
        ScriptTest::MountedScriptFolder::WriteFileAt(path, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The source enciphered as the engine loads scripts.
    static void WriteScript(const std::string& path, const std::string& source) {
        ScriptTest::MountedScriptFolder::WriteFileAt(
            path, ScriptManager::EncipherScript(reinterpret_cast<const uint8_t*>(source.data()), source.size()));
    }

    static Ptr<ResourceDirectory> Directory(const std::string& path) {
        return ResourceDirectory::Get(String(path.c_str()), false);
    }
    static void AddDirectory(const std::string& path) {
        const Ptr<ResourceDirectory> directory = Directory(path);
        ASSERT_TRUE(directory) << path;
        ResourceFramer::Get()->AddDirectory(directory);
    }
    static bool Assemble() { return ResourceFramer::Get()->AssembleResources(); }

    // The name of the concrete location that "<>" finds the resource in.
    static Symbol HolderOf(const char* resource) {
        Ptr<ResourceConcreteLocation> holder;
        FindResourceLocation(holder, Symbol(resource));
        return holder ? holder->GetName() : Symbol();
    }

    TempFolder mTemp;
    std::string mRoot;
    GameFolderIs mGameFolder;
};

} // namespace ContentTest
