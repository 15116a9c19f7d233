// Save of a loaded resource, for every kind the engine loads: one file of
// each extension the demo ships, and the test fixtures of kinds it does not,
// copied into the game folder. Save(Load(name)) either writes what it read
// (the object's bytes as the file held them), which loads again, or is
// refused with a report and leaves the file as it was.

#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

class ResourceSave : public EngineTest::EngineFixture {};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Kinds the demo does not ship, as the tests' fixtures hold them.
const char* const kFixtures[] = {
    "dialog/dlog/lamp.note",
    "dialog/dlog/dialog_system_settings.dss",
    "scene/fixtures/harbour_pier.scene.preloadpackagerts",
    "render/core/effect_preload_packs/recorded.k3fxpreloadpack",
};

// A file of a described kind, once the engine runs: one whose extension
// the registry knows. Scripts, the web news and the effect packs, read at
// start-up, are none.
bool IsDescribedResource(const std::string& name) {
    const std::string extension = fs::path(name).extension().string();
    return !extension.empty() && FindMetaClassDescriptionByExtension(extension.c_str() + 1);
}

// The object's bytes of a file: the first section of a binary meta stream
// (magic, three section sizes, the version count, 12 bytes per version,
// then the sections); the whole file when it is none.
std::string FirstSection(const std::string& file) {
    auto u32 = [&](size_t at) {
        return at + 4 <= file.size() ? uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
                                           uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24
                                     : 0u;
    };
    if (file.compare(0, 4, "5VSM") != 0)
        return file;
    const size_t start = 20 + size_t(u32(16)) * 12;
    return start <= file.size() ? file.substr(start, u32(4)) : file;
}

// Kinds whose loaded form is not the stored one, so a save writes other
// bytes than the file's: an animation marks the value flags its read mends,
// walk boxes store the triangles their quads became, and scenes and particle
// sets write some values their loads make anew.
const std::set<std::string> kLoadedFormsDiffer = {".anm", ".wbox", ".scene", ".particle"};

bool LuaGlobalIsTrue(const char* name) {
    lua_State* const L = ScriptManager::GetLuaState();
    lua_getglobal(L, name);
    const bool bTrue = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return bTrue;
}

TEST_F(ResourceSave, SaveAfterLoadWritesTheFileItReadOrRefusesAndLeavesIt) {
    // One file per extension, the first by name.
    std::map<std::string, fs::path> sources;
    for (const fs::directory_entry& entry : fs::directory_iterator(DEMO_GAME_FOLDER)) {
        // The demo's scripts would replace the test's own.
        if (!entry.is_regular_file() || entry.path().extension() == ".lua")
            continue;
        const std::string extension = entry.path().extension().string();
        const auto found = sources.find(extension);
        if (found == sources.end() || entry.path().filename() < found->second.filename())
            sources[extension] = entry.path();
    }
    for (const char* fixture : kFixtures)
        sources[fs::path(fixture).extension().string()] = fs::path(ENGINE_SCRIPT_TEST_SOURCE_DIR) / ".." / fixture;

    std::map<std::string, std::string> stored;
    for (const auto& [extension, source] : sources) {
        const std::string name = source.filename().string();
        stored[name] = ReadBytes(source);
        WriteFile(name, stored[name]);
    }
    ASSERT_TRUE(StartEngine());
    ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());

    for (const char* expected : {"boat.d3dmesh", "keeper.skl", "101.wav", "harbour.dlg", "lamp.note"})
        ASSERT_TRUE(stored.count(expected) && IsDescribedResource(expected)) << expected;

    ConsoleCapture console;
    for (const auto& [name, bytes] : stored) {
        if (!IsDescribedResource(name))
            continue;
        SCOPED_TRACE(name);
        console.Clear();
        ASSERT_TRUE(ScriptTest::RunLua("local name = [[" + name + "]]\n"
                                       "local resource = Load(name)\n"
                                       "assert(resource ~= nil, name .. ' loads')\n"
                                       "saved = Save(resource)\n"));
        const fs::path file = fs::path(GameFolder()) / name;
        const std::string written = ReadBytes(file);
        if (!LuaGlobalIsTrue("saved")) {
            EXPECT_EQ(written, bytes) << "a refused save changed the file";
            EXPECT_FALSE(console.Text().empty()) << "refused without a report";
            continue;
        }
        // The version table may list the types in another order or with
        // other checksums than the file's writer gave; the object is the same.
        const std::string extension = fs::path(name).extension().string();
        if (!kLoadedFormsDiffer.count(extension))
            EXPECT_EQ(FirstSection(written), FirstSection(bytes)) << "saved";
        EXPECT_TRUE(ScriptTest::RunLua("local name = [[" + name + "]]\n"
                                       "Unload(name)\n"
                                       "assert(Load(name) ~= nil, name .. ' loads again')\n"));
    }
}

} // namespace
