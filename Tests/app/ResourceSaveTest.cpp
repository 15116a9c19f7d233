// Save of a loaded resource, for every kind the engine loads: one file of
// each extension the demo ships, and the test fixtures of kinds it does not,
// copied into the game folder. Save(Load(name)) either writes what it read
// (the object's bytes as the file held them), which loads again and saves
// the same bytes, or is refused with a report and leaves the file as it was.

#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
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

// A little-endian 32-bit word of stored bytes; 0 past their end.
uint32_t ReadU32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0 && at + 4 <= bytes.size();)
        value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

void WriteU32(std::string& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// The object's bytes of a file: the first section of a binary meta stream
// (magic, three section sizes, the version count, 12 bytes per version,
// then the sections); the whole file when it is none.
std::string FirstSection(const std::string& file) {
    if (file.compare(0, 4, "5VSM") != 0)
        return file;
    const size_t start = 20 + size_t(ReadU32(file, 16)) * 12;
    return start <= file.size() ? file.substr(start, ReadU32(file, 4)) : file;
}

// Kinds whose loaded form is not the stored one, so a save writes other
// bytes than the file's: an animation read marks each value whose flag word
// names neither value class as an animation value, and writes that mark;
// walk boxes store the triangles their quads became. Each saved file loads
// to the same object and saves again byte for byte.
const std::set<std::string> kLoadedFormsDiffer = {".anm", ".wbox"};

// A particle set writes each embedded chore under the name its load gave
// it: the owner's address, ":", the animation name's CRC and ".chore", as a
// String in a block of its own. Every load makes the address anew, so it is
// cut out of the names (and their lengths) before bytes are compared.
std::string WithoutChoreOwners(std::string bytes) {
    const std::string suffix = ".chore";
    for (size_t end = bytes.find(suffix); end != std::string::npos; end = bytes.find(suffix, end + 1)) {
        size_t colon = end;
        while (colon > 0 && std::isdigit(uint8_t(bytes[colon - 1])))
            --colon;
        size_t start = colon > 0 && bytes[colon - 1] == ':' ? colon - 1 : colon;
        while (start > 0 && std::isdigit(uint8_t(bytes[start - 1])))
            --start;
        const uint32_t length = uint32_t(end + suffix.size() - start);
        if (start < 8 || start == colon || ReadU32(bytes, start - 4) != length ||
            ReadU32(bytes, start - 8) != length + 8)
            continue;
        const uint32_t cut = uint32_t(colon - 1 - start);
        bytes.erase(start, cut);
        WriteU32(bytes, start - 4, length - cut);
        WriteU32(bytes, start - 8, length - cut + 8);
        end -= cut;
    }
    return bytes;
}

// The object's bytes a save is held to: the first section, with what every
// load names anew left out.
std::string ComparedBytes(const std::string& file) { return WithoutChoreOwners(FirstSection(file)); }

// Walk boxes as the engine uses them: every vertex, normal and triangle,
// with its corners, flags, material and neighbours.
std::string WalkBoxesSummary(const std::string& name) {
    Handle<WalkBoxes> handle{Symbol(name.c_str())};
    const WalkBoxes* const boxes = handle.Get();
    if (!boxes)
        return "not loaded";
    std::ostringstream out;
    for (int32_t v = 0; v < boxes->mVerts.GetSize(); ++v) {
        const Vector3& pos = boxes->mVerts[v].mPos;
        out << "v " << pos.x << ' ' << pos.y << ' ' << pos.z << ' ' << boxes->mVerts[v].mFlags << '\n';
    }
    for (int32_t n = 0; n < boxes->mNormals.GetSize(); ++n)
        out << "n " << boxes->mNormals[n].x << ' ' << boxes->mNormals[n].y << ' ' << boxes->mNormals[n].z << '\n';
    for (int32_t t = 0; t < boxes->mTris.GetSize(); ++t) {
        const WalkBoxes::Tri& tri = boxes->mTris[t];
        out << "t " << tri.mFlags << ' ' << int32_t(tri.mFootstepMaterial.mVal) << ' ' << tri.mNormal << ' '
            << tri.mQuadBuddy << ' ' << tri.mMaxRadius;
        for (int32_t k = 0; k < 3; ++k)
            out << " | " << tri.mVerts[k] << ' ' << tri.mEdgeInfo[k].mEdgeDest << ' ' << tri.mEdgeInfo[k].mEdgeDestEdge
                << ' ' << tri.mVertOffsets[k] << ' ' << tri.mVertScales[k];
        out << '\n';
    }
    out << "quads " << boxes->mQuads.GetSize() << '\n';
    return out.str();
}

// A property set's save writes its file on the file jobs after Save has
// answered: waits for that write.
void WaitForTheWrite(const std::string& name) {
    if (fs::path(name).extension() != ".prop")
        return;
    Handle<PropertySet> handle{Symbol(name.c_str())};
    if (PropertySet* const set = handle.Get())
        set->WaitForPendingSave();
}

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
        if (!LuaGlobalIsTrue("saved")) {
            EXPECT_EQ(ReadBytes(file), bytes) << "a refused save changed the file";
            EXPECT_FALSE(console.Text().empty()) << "refused without a report";
            continue;
        }
        WaitForTheWrite(name);
        const std::string written = ReadBytes(file);
        // The version table may list the types in another order or with
        // other checksums than the file's writer gave; the object is the same.
        const std::string extension = fs::path(name).extension().string();
        if (!kLoadedFormsDiffer.count(extension))
            EXPECT_EQ(ComparedBytes(written), ComparedBytes(bytes)) << "saved";
        const bool bWalkBoxes = extension == ".wbox";
        const std::string loaded = bWalkBoxes ? WalkBoxesSummary(name) : std::string();

        // What was saved loads again and saves the same bytes.
        EXPECT_TRUE(ScriptTest::RunLua("local name = [[" + name + "]]\n"
                                       "Unload(name)\n"
                                       "assert(Load(name) ~= nil, name .. ' loads again')\n"
                                       "assert(Save(name), name .. ' saves again')\n"));
        WaitForTheWrite(name);
        EXPECT_EQ(ComparedBytes(ReadBytes(file)), ComparedBytes(written)) << "saved after loading what was saved";
        if (bWalkBoxes)
            EXPECT_EQ(WalkBoxesSummary(name), loaded) << "the saved triangles load as the stored quads did";
    }
}

} // namespace
