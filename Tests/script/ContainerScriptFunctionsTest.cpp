// The Container functions as a game calls them: reads by position and key,
// edits through the notifying operations, positions outside the container
// refused, and the owning property set marked for saved games. The cases
// are in lua/container/; what a script cannot see (notifications, the
// containers' contents, the sets' flags) comes from the functions below.

#include "LuaCaseFixture.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "../support/JoinedText.h"

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ContainerScriptTest {

struct Counter : FunctionBase {
    explicit Counter(int32_t* count) : mpCount(count) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override { ++*mpCount; }
    int32_t* mpCount;
};

std::string Contents(const DCArray<int32_t>& array) {
    std::string text;
    for (int32_t i = 0; i < array.GetSize(); ++i)
        text += TestText::Joined(i ? "," : "", std::to_string(array[i]));
    return text;
}

std::string Contents(const Map<String, int32_t>& map) {
    std::string text;
    for (const auto& entry : map)
        text += TestText::Joined(text.empty() ? "" : ",", entry.first.ToStdString(), "=", std::to_string(entry.second));
    return text;
}

// A container made for a case, and the notifications it sent.
struct HeldContainer {
    DCArray<int32_t> mArray;
    Map<String, int32_t> mMap;
    bool mbMap = false;
    int32_t mNotified = 0;
};

// The containers of the running test; they outlive the state.
std::vector<std::unique_ptr<HeldContainer>>* sHeld = nullptr;

HeldContainer* HeldArgument(lua_State* L) {
    const size_t id = size_t(lua_tonumber(L, 1));
    return id >= 1 && id <= sHeld->size() ? (*sHeld)[id - 1].get() : nullptr;
}

// Pushes the container and its id.
int PushHeld(lua_State* L, HeldContainer& held) {
    lua_settop(L, 0);
    ContainerInterface& container = held.mbMap ? static_cast<ContainerInterface&>(held.mMap) : held.mArray;
    container.mModifiedCallbacks.Add(new Counter(&held.mNotified));
    if (held.mbMap)
        ScriptManager::PushValue(L, &held.mMap, GetMetaClassDescription<Map<String, int32_t>>());
    else
        ScriptManager::PushValue(L, &held.mArray, GetMetaClassDescription<DCArray<int32_t>>());
    lua_pushnumber(L, lua_Number(sHeld->size()));
    return 2;
}

// NewArray(numbers...) -> array, id
int NewArray(lua_State* L) {
    sHeld->push_back(std::make_unique<HeldContainer>());
    HeldContainer& held = *sHeld->back();
    for (int i = 1; i <= lua_gettop(L); ++i)
        held.mArray.PushBack(int32_t(lua_tonumber(L, i)));
    return PushHeld(L, held);
}

// NewMap(key, number, ...) -> map, id
int NewMap(lua_State* L) {
    sHeld->push_back(std::make_unique<HeldContainer>());
    HeldContainer& held = *sHeld->back();
    held.mbMap = true;
    for (int i = 1; i + 1 <= lua_gettop(L); i += 2)
        held.mMap[String(lua_tostring(L, i))] = int32_t(lua_tonumber(L, i + 1));
    return PushHeld(L, held);
}

// Contents(id) -> "10,20" or "alpha=1,beta=2"
int HeldContents(lua_State* L) {
    const HeldContainer* const held = HeldArgument(L);
    const std::string text = !held ? "?" : held->mbMap ? Contents(held->mMap) : Contents(held->mArray);
    lua_settop(L, 0);
    lua_pushstring(L, text.c_str());
    return 1;
}

// Notifications(id) -> the container's modification notifications so far
int HeldNotifications(lua_State* L) {
    const HeldContainer* const held = HeldArgument(L);
    lua_settop(L, 0);
    lua_pushnumber(L, held ? lua_Number(held->mNotified) : -1);
    return 1;
}

// SetMarks(set) -> the set's saved-game flags; ListContents(set) -> its "List"
int SetMarks(lua_State* L) {
    PropertySet* const set = ScriptGetHandle<PropertySet>(L, 1).Get();
    const uint32_t marks = PropertySet::eFlag_ScriptValues | PropertySet::eFlag_NeverSaved;
    lua_settop(L, 0);
    lua_pushnumber(L, set ? lua_Number(set->GetFlags() & marks) : -1);
    return 1;
}

int ListContents(lua_State* L) {
    PropertySet* const set = ScriptGetHandle<PropertySet>(L, 1).Get();
    const DCArray<int32_t>* const list = set ? set->FindKeyValueAs<DCArray<int32_t>>(Symbol("List")) : nullptr;
    lua_settop(L, 0);
    lua_pushstring(L, list ? Contents(*list).c_str() : "?");
    return 1;
}

class ContainerScriptFunctions : public ScriptTest::LuaCaseFixture {
protected:
    void SetUp() override {
        sHeld = &mHeld;
        LuaCaseFixture::SetUp();
        lua_register(L, "NewArray", &NewArray);
        lua_register(L, "NewMap", &NewMap);
        lua_register(L, "Contents", &HeldContents);
        lua_register(L, "Notifications", &HeldNotifications);
        lua_register(L, "SetMarks", &SetMarks);
        lua_register(L, "ListContents", &ListContents);
        lua_pushnumber(L, lua_Number(PropertySet::eFlag_ScriptValues));
        lua_setglobal(L, "SCRIPT_VALUES");
        lua_pushnumber(L, lua_Number(PropertySet::eFlag_NeverSaved));
        lua_setglobal(L, "NEVER_SAVED");
        ASSERT_TRUE(ScriptTest::RunLuaFile("container/common.lua"));
    }

    void TearDown() override {
        LuaCaseFixture::TearDown();
        sHeld = nullptr;
    }

    // Sets that track modifications, with the flags given and "List" =
    // {1, 2}; the global `Lists` holds their handle objects in order.
    void NewListSets(const std::vector<uint32_t>& flags) {
        lua_createtable(L, int(flags.size()), 0);
        for (size_t i = 0; i < flags.size(); ++i) {
            PropertySet* const set = NewNamedSet(("list" + std::to_string(i + 1) + ".prop").c_str());
            set->SetFlags(PropertySet::eFlag_TrackModifications | flags[i]);
            DCArray<int32_t> list;
            list.PushBack(1);
            list.PushBack(2);
            set->SetKeyValue(Symbol("List"), list);
            ScriptManager::PushHandleOrNil(L, mNamed.back());
            lua_rawseti(L, -2, int(i + 1));
        }
        lua_setglobal(L, "Lists");
    }

    std::vector<std::unique_ptr<HeldContainer>> mHeld;
};

TEST_F(ContainerScriptFunctions, EditsOfAnArrayAcceptOnlyPositionsInsideOrAtTheEnd) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("container/array_edits.lua"));
}

// A map's insertion sets by key through the notifying set: two notifications.
TEST_F(ContainerScriptFunctions, EditsOfAMapGoByKeyText) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("container/map_edits.lua"));
}

TEST_F(ContainerScriptFunctions, ReadsByPositionAndKeyText) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("container/reads.lua"));
}

// An edit naming the owning set marks it as holding script-written values,
// unless it is never saved; without that argument the set is left alone.
TEST_F(ContainerScriptFunctions, EditsNamingTheirSetMarkItForSavedGames) {
    NewListSets({0, PropertySet::eFlag_NeverSaved, 0, 0, PropertySet::eFlag_NeverSaved, 0, 0});
    EXPECT_TRUE(ScriptTest::RunLuaFile("container/saved_games.lua"));
}

}  // namespace ContainerScriptTest
