// The scene subsystem's script collections as a running game's scripts see
// them (lua/scene_collections.lua lists them): every name is one global, the
// families built so far answer with their own functions, and each of those
// functions, given arguments that name nothing or only part of what it needs,
// ends normally, never with a Lua error or a crash.

#include "SceneTestSupport.h"
#include "WindowedEngineFixture.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/scene/Camera.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Families not called blind: saving and loading writes and deletes the user's
// saves and starts the game anew.
const std::set<std::string> kNotCalledBlind = {"SaveLoad"};

bool IsCalledBlind(const std::string& collection) {
    return !kNotCalledBlind.count(collection);
}

class SceneCollections : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLuaFile("scene_collections.lua"));
    }

    // The module sets of the rooms.
    void WriteModuleSets() {
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, &Camera::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "fitting.prop"));
    }

    // "<name>.scene": "eye", a camera, and "lamp", an agent without one.
    void WriteRoom(const std::string& name) {
        SceneTest::SceneLayout room;
        room.mName = name + ".scene";
        room.mAgents = {{"eye", {Camera::kModuleSetName}, {}, {}, {}}, {"lamp", {"fitting.prop"}, {}, {}, {}}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), room));
    }

    // Collection name -> its function names, read from the Lua table.
    static std::vector<std::pair<std::string, std::vector<std::string>>> ReadCollections() {
        std::vector<std::pair<std::string, std::vector<std::string>>> collections;
        lua_State* const L = ScriptManager::GetLuaState();
        lua_getglobal(L, "SceneCollections");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (!lua_istable(L, -1))
                break;
            lua_getfield(L, -1, "name");
            collections.emplace_back(lua_tostring(L, -1), std::vector<std::string>());
            lua_getfield(L, -2, "functions");
            for (int j = 1;; ++j) {
                lua_rawgeti(L, -1, j);
                if (!lua_isstring(L, -1))
                    break;
                collections.back().second.emplace_back(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
            lua_pop(L, 4);
        }
        lua_pop(L, 2);
        return collections;
    }
};

TEST_F(SceneCollections, EveryNameIsOneGlobalFunction) {
    EXPECT_TRUE(ScriptTest::RunLua("check_scene_collection_globals()", "scene_collections_test.lua"));
}

// No scene is open, and "attic" names no scene, agent or camera.
TEST_F(SceneCollections, NamesOfNothingEndWithoutALuaError) {
    for (const auto& entry : ReadCollections()) {
        const std::string& collection = entry.first;
        if (!IsCalledBlind(collection))
            continue;
        SCOPED_TRACE(collection);
        EXPECT_TRUE(ScriptTest::RunLua("call_with_nothing('" + collection + "')", "scene_collections_test.lua"));
        // Requests the calls queued are carried out by the frames.
        RunFrames(2);
    }
}

// Each function in turn meets an open room: its first argument names the
// room, its camera or its agent without a camera, the others name nothing.
// Every function gets a room of its own, whatever the last one did to its
// room's records.
TEST_F(SceneCollections, ThingsThatExistBesideNamesOfNothingEndWithoutALuaError) {
    ASSERT_NO_FATAL_FAILURE(WriteModuleSets());
    int rooms = 0;
    for (const auto& [collection, names] : ReadCollections()) {
        if (!IsCalledBlind(collection))
            continue;
        for (const std::string& name : names) {
            const std::string room = "room" + std::to_string(++rooms);
            ASSERT_NO_FATAL_FAILURE(WriteRoom(room));
            const std::string open = "SceneRemoveAll() SceneOpen('" + room + "', nil)";
            ASSERT_TRUE(ScriptTest::RunLua(open, "scene_collections_test.lua"));
            RunFrames(2);
            ASSERT_TRUE(ScriptTest::RunLua("assert(AgentExists('eye') and AgentExists('lamp'))",
                                           "scene_collections_test.lua"))
                << room;
            EXPECT_TRUE(ScriptTest::RunLua("call_beside_the_room('" + name + "', '" + room + "')",
                                           "scene_collections_test.lua"))
                << collection << ": " << name;
            RunFrames(1);
        }
    }
}

}  // namespace
