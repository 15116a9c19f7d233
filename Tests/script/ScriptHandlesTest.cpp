/*
 * Checks how Lua arguments become handles, agents and scenes, and how records and objects become
 * script objects. In the tests with case tables, PushLua puts one Lua value at stack index 1, a
 * reader turns it into a C++ result, and where reports matter the "ScriptError" count is compared
 * before and after. Clearing the stack after each case keeps index 1 right for the next. Records
 * are given objects they do not own, and script objects are bound to locals and globals, so both
 * ties must be cut before those objects or the script state go away.
 */
#include "ScriptTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptServices.h"

#include <lua.hpp>

#include <memory>
#include <string>

namespace HandlesTest {
// Resource types named by their extensions.
struct Prop {
    // The extension is what a text without one receives: read as a Prop, 'Hero' names Hero.tprop.
    static void BuildMetaClassDescription(MetaClassDescription& d) { d.mpExt = "tprop"; }
};
struct Talk {
    static void BuildMetaClassDescription(MetaClassDescription& d) { d.mpExt = "ttalk"; }
};
struct Stage {
    int32_t mId = 0;
    static void BuildMetaClassDescription(MetaClassDescription& d) { d.mpExt = "tstage"; }
};
struct Actor {
    Symbol mName;
    Stage* mpStage = nullptr;
};
struct Gizmo {
    int32_t mId = 0;
};
}  // namespace HandlesTest
ENGINE_STRUCT_TYPE_NAME(HandlesTest::Prop);
ENGINE_STRUCT_TYPE_NAME(HandlesTest::Talk);
ENGINE_STRUCT_TYPE_NAME(HandlesTest::Stage);
ENGINE_STRUCT_TYPE_NAME(HandlesTest::Actor);
ENGINE_STRUCT_TYPE_NAME(HandlesTest::Gizmo);

namespace {

using HandlesTest::Actor;
using HandlesTest::Gizmo;
using HandlesTest::Prop;
using HandlesTest::Stage;
using HandlesTest::Talk;
using ScriptTest::CountReports;

Stage gDock{1};
Actor gHero{Symbol("Hero"), &gDock};

class ScriptHandlesTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        // The base comes first because L must exist before Name, the maker of symbols for the case
        // tables, can be registered on it.
        ScriptFixture::SetUp();
        ScriptTest::RegisterSymbolMaker(L, "Name");
    }
    // Script objects go first, while their records live. Then the records forget the objects they
    // do not own, some of them locals that are already gone, so that none is freed with its
    // record.
    void TearDown() override {
        ScriptManager::Shutdown();
        for (HandleBase& record : mRecordsWithObjects)
            record.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
        mRecordsWithObjects.clear();
        ScriptFixture::TearDown();
    }

    // `return` turns the expression into a chunk whose value stays on the stack; on an empty stack
    // it lands at index 1. The ASSERT ends only this helper, not the test that called it.
    void PushLua(const char* expression) {
        const std::string code = std::string("return ") + expression;
        ASSERT_EQ(luaL_dostring(L, code.c_str()), LUA_OK) << expression;
    }
    // A handle to a record that holds `object` already.
    template <class T>
    HandleBase Holding(const char* name, T* object) {
        HandleBase handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress::ConstructFromString(String(name)), object,
                                                   GetMetaClassDescription<T>());
        mRecordsWithObjects.push_back(handle);
        return handle;
    }
    // Actors are the agents (the hero the only one by name), stages the scenes.
    class Actors final : public ScriptTest::NoAgents {
    public:
        MetaClassDescription* GetAgentDescription() override { return GetMetaClassDescription<Actor>(); }
        // Agent and Scene serve only as labels here: the addresses are really those of an Actor
        // and a Stage, and GetAgentScene casts the agent back before it reads mpStage.
        Agent* FindAgent(Symbol name) override {
            return name == gHero.mName ? reinterpret_cast<Agent*>(&gHero) : nullptr;
        }
        MetaClassDescription* GetSceneDescription() override { return GetMetaClassDescription<Stage>(); }
        Scene* GetAgentScene(Agent* agent) override {
            return reinterpret_cast<Scene*>(reinterpret_cast<Actor*>(agent)->mpStage);
        }
    };

    void InstallAgents() { mpActors = std::make_unique<ScopedService<ScriptAgentService>>(mActors); }

    std::vector<HandleBase> mRecordsWithObjects;
    Actors mActors;
    // Declared after mActors, so it is destroyed before the object it was given.
    std::unique_ptr<ScopedService<ScriptAgentService>> mpActors;
};

TEST_F(ScriptHandlesTest, ArgumentsNameResourcesOfTheReadersType) {
    Handle<Talk> talk(ResourceAddress::ConstructFromString(String("Intro.ttalk")));
    ASSERT_EQ(ScriptManager::PushHandle(L, talk), 1);
    lua_setglobal(L, "talk");
    Gizmo gizmo;
    ScriptManager::PushValue(L, &gizmo, GetMetaClassDescription<Gizmo>());
    lua_setglobal(L, "gizmo");

    struct Case {
        const char* expression;
        const char* name;            // null: the empty handle
        MetaClassDescription* type;  // of the record
        int reports;
    };
    MetaClassDescription* const prop = GetMetaClassDescription<Prop>();
    // A text gets the reader's extension when it has none or ends in a dot, and an extension of
    // its own is matched without regard to case. The number 12 is read as its text. A symbol is
    // taken as it is, so Name('Hero') stays "Hero" with nothing added. nil and the gizmo give an
    // empty handle silently; the other refusals are reported.
    const Case cases[] = {
        {"'Hero'", "Hero.tprop", prop, 0},
        {"'Hero.'", "Hero.tprop", prop, 0},
        // A name of another type's file is refused: its owner keeps it.
        {"'Hero.ttalk'", nullptr, nullptr, 1},
        {"'Hero.TPROP'", "hero.tprop", prop, 0},
        {"12", "12.tprop", prop, 0},
        {"Name('Hero')", "Hero", prop, 0},
        // Read as a Prop, a Talk would be taken for one.
        {"talk", nullptr, nullptr, 1},
        {"gizmo", nullptr, nullptr, 0},
        {"nil", nullptr, nullptr, 0},
        {"{}", nullptr, nullptr, 1},
        {"true", nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        PushLua(c.expression);
        const int before = CountReports(*mpConsole, "ScriptError");
        const Handle<Prop> handle = ScriptGetHandle<Prop>(L, 1);
        EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - before, c.reports);
        if (!c.name) {
            EXPECT_TRUE(handle.IsEmpty());
        } else {
            ASSERT_FALSE(handle.IsEmpty());
            EXPECT_EQ(handle.GetObjectName(), Symbol(c.name));
            EXPECT_EQ(handle.GetHandleObjectInfo()->GetDescription(), c.type);
            EXPECT_FALSE(handle.IsLoaded()) << "the reader never loads";
        }
        lua_settop(L, 0);
    }
    // The stack is empty, so index 1 holds nothing. The handle then has no record at all, which is
    // more than IsEmpty tells.
    EXPECT_EQ(ScriptGetHandle<Talk>(L, 1).GetHandleObjectInfo(), nullptr) << "a missing argument";
    PushLua("talk");
    EXPECT_EQ(ScriptGetHandle<Talk>(L, 1).GetHandleObjectInfo(), talk.GetHandleObjectInfo()) << "its own type";
    // gizmo is a local: its script object must let go of the address before the function returns.
    ScriptObject::Unbind(&gizmo);
}

TEST_F(ScriptHandlesTest, PushingAHandleGivesTheRecordsOneScriptObject) {
    // A value already on the stack makes "pushes nothing" visible: the top stays 1, and the real
    // pushes then return their indices, 2 and 3.
    lua_pushnumber(L, 1);
    EXPECT_EQ(ScriptManager::PushHandle(L, HandleBase()), 0);
    EXPECT_EQ(ScriptManager::PushHandle(L, HandleBase::ConstructFromInfo(HandleObjectInfoRegistry::GetNullRecord())), 0);
    EXPECT_EQ(lua_gettop(L), 1) << "an empty handle pushes nothing";

    Handle<Prop> first(ResourceAddress::ConstructFromString(String("Crate.tprop")));
    Handle<Prop> second(Symbol("Crate.tprop"));
    EXPECT_EQ(ScriptManager::PushHandle(L, first), 2);
    EXPECT_EQ(ScriptManager::PushHandle(L, second), 3);
    EXPECT_TRUE(lua_rawequal(L, 2, 3)) << "two handles to one resource push one table";
    EXPECT_EQ(ScriptManager::GetHandle(L, 3).GetHandleObjectInfo(), first.GetHandleObjectInfo());

    // Handles inside values go the same way; an empty one is nil.
    const Handle<Prop> empty;
    // Unlike PushHandle, PushValue does push for an empty handle: it returns false and leaves a
    // nil, so the stack still grows by one.
    EXPECT_FALSE(ScriptManager::PushValue(L, &empty, GetMetaClassDescription<Handle<Prop>>()));
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_TRUE(ScriptManager::PushValue(L, &first, GetMetaClassDescription<Handle<Prop>>()));
    EXPECT_TRUE(lua_rawequal(L, 2, -1));
    Handle<Prop> read;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &read, GetMetaClassDescription<Handle<Prop>>()));
    EXPECT_EQ(read.GetHandleObjectInfo(), first.GetHandleObjectInfo());
    String text;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &text, GetMetaClassDescription<String>()));
    EXPECT_EQ(text, String(Symbol("Crate.tprop").AsCrcText())) << "a text takes the object's text form";
}

TEST_F(ScriptHandlesTest, BindingAndReleasingARecordLeavesItsReferenceCount) {
    Handle<Prop> crate(Symbol("Lantern.tprop"));
    HandleObjectInfo* const info = crate.GetHandleObjectInfo();
    // Includes the hold of `crate` itself, which lives to the end of the test, so the record is
    // still there to be read after the script object lets go.
    const int32_t before = info->GetRefCount();
    ASSERT_EQ(ScriptManager::PushHandle(L, crate), 1);
    EXPECT_EQ(info->GetRefCount(), before + 1) << "the script object holds the record";
    EXPECT_EQ(info->mScriptRefCount, 1);
    lua_settop(L, 0);
    ScriptObject::Unbind(info);
    EXPECT_EQ(info->GetRefCount(), before);
    EXPECT_EQ(info->mScriptRefCount, 0);
}

TEST_F(ScriptHandlesTest, UntypedHandlesTakeTheTypeOfTheExtension) {
    // `talk` must live through the loop: its record is what lets Name('Intro.ttalk') be resolved.
    // A symbol that no record has, like Never.ttalk, gives the empty handle, whereas the text
    // 'Barrel.tprop' is enough by itself because its extension can be read.
    Handle<Talk> talk(ResourceAddress::ConstructFromString(String("Intro.ttalk")));
    const struct {
        const char* expression;
        const char* name;
        MetaClassDescription* type;
    } cases[] = {
        {"'Barrel.tprop'", "Barrel.tprop", GetMetaClassDescription<Prop>()},
        {"Name('Intro.ttalk')", "Intro.ttalk", GetMetaClassDescription<Talk>()},
        {"Name('Never.ttalk')", nullptr, nullptr},
        {"'Barrel.nothing'", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        PushLua(c.expression);
        const HandleBase handle = ScriptManager::GetHandle(L, 1);
        if (!c.name) {
            EXPECT_TRUE(handle.IsEmpty()) << c.expression;
        } else {
            EXPECT_EQ(handle.GetObjectName(), Symbol(c.name)) << c.expression;
            EXPECT_EQ(handle.GetTypeDescription(), c.type) << c.expression;
        }
        lua_settop(L, 0);
    }
}

TEST_F(ScriptHandlesTest, AccessorsReachThroughRecordsOfTheirType) {
    DCArray<int32_t> numbers;
    const HandleBase numbersRecord = Holding("Numbers.tlist", &numbers);
    const Handle<Prop> prop(ResourceAddress::ConstructFromString(String("Crate.tprop")));
    // The script object is bound to the record, not to the list inside it, so GetContainer must go
    // through the record to reach `numbers`.
    const Ptr<ScriptObject> containerObject =
        ScriptObject::FindOrCreate(numbersRecord.GetHandleObjectInfo(), GetMetaClassDescription<HandleObjectInfo>());
    const Ptr<ScriptObject> propObject =
        ScriptObject::FindOrCreate(prop.GetHandleObjectInfo(), GetMetaClassDescription<HandleObjectInfo>());
    ASSERT_TRUE(containerObject && propObject);

    // Compared as ContainerInterface, since a base part of an object need not share the object's
    // address.
    EXPECT_EQ(containerObject->GetContainer(), static_cast<ContainerInterface*>(&numbers));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 0);
    EXPECT_EQ(propObject->GetContainer(), nullptr);
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 1) << "a record of another type is reported";

    // A controller is one; a record of another type is not.
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    ASSERT_TRUE(controller);
    const Ptr<ScriptObject> controllerObject =
        ScriptObject::FindOrCreate(controller.Get(), GetMetaClassDescription<PlaybackController>());
    EXPECT_EQ(controllerObject->GetPlaybackController(), controller.Get());
    Gizmo gizmo;
    const Ptr<ScriptObject> gizmoObject = ScriptObject::FindOrCreate(&gizmo, GetMetaClassDescription<Gizmo>());
    // This read and the next add one report between them, from 1 to 2; the list's record then
    // brings the count to 3.
    EXPECT_EQ(gizmoObject->GetPlaybackController(), nullptr);
    EXPECT_EQ(propObject->GetPlaybackController(), nullptr);
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 2);
    EXPECT_EQ(containerObject->GetPlaybackController(), nullptr);
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 3);
    ScriptObject::Unbind(controller.Get());
    ScriptObject::Unbind(&gizmo);
}

TEST_F(ScriptHandlesTest, AgentsAndScenesNeedTheirHooks) {
    ScriptManager::PushValue(L, &gHero, GetMetaClassDescription<Actor>());
    lua_setglobal(L, "hero");
    PushLua("'Hero'");
    EXPECT_EQ(ScriptManager::GetAgent(L, 1), nullptr);
    EXPECT_TRUE(ScriptManager::GetSceneHandle(L, 1).IsEmpty());
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 2) << "without agents each reader reports";
    lua_settop(L, 0);

    InstallAgents();
    Handle<Prop> prop(ResourceAddress::ConstructFromString(String("Crate.tprop")));
    ScriptManager::PushHandle(L, prop);
    lua_setglobal(L, "prop");
    ScriptManager::PushHandle(L, Holding("HeroRecord.tactor", &gHero));
    lua_setglobal(L, "heroRecord");
    ScriptManager::PushHandle(L, Holding("Dock.tstage", &gDock));
    lua_setglobal(L, "dockRecord");

    // Four ways lead to the hero: by text, by symbol, as the bound object and through a record
    // that holds him. The others cost one report each: an unknown name, a number, and two records
    // that hold no Actor.
    const struct {
        const char* expression;
        void* agent;
        int reports;
    } agents[] = {
        {"'Hero'", &gHero, 0},  {"Name('Hero')", &gHero, 0}, {"hero", &gHero, 0}, {"heroRecord", &gHero, 0},
        {"'Nobody'", nullptr, 1}, {"prop", nullptr, 1},     {"5", nullptr, 1},  {"dockRecord", nullptr, 1},
    };
    for (const auto& a : agents) {
        PushLua(a.expression);
        const int before = CountReports(*mpConsole, "ScriptError");
        EXPECT_EQ(ScriptManager::GetAgent(L, 1), a.agent) << a.expression;
        EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - before, a.reports) << a.expression;
        lua_settop(L, 0);
    }

    // 'Dock' gains the stage extension and so meets the record made above, which already holds
    // gDock; 'Dock.tprop' names another type and gives nothing. The two readers part on the last
    // row: the hero is no scene resource, so the handle is empty, but GetScene goes on to the
    // hero's own stage and gives gDock.
    const struct {
        const char* expression;
        const char* sceneName;   // null: empty
        void* scene;             // what GetScene gives
    } scenes[] = {
        {"'Dock'", "Dock.tstage", &gDock},
        {"Name('Dock.tstage')", "Dock.tstage", &gDock},
        {"dockRecord", "Dock.tstage", &gDock},
        {"'Dock.tprop'", nullptr, nullptr},
        {"prop", nullptr, nullptr},
        {"hero", nullptr, &gDock},
    };
    for (const auto& s : scenes) {
        PushLua(s.expression);
        const HandleBase handle = ScriptManager::GetSceneHandle(L, 1);
        if (s.sceneName) {
            EXPECT_EQ(handle.GetObjectName(), Symbol(s.sceneName)) << s.expression;
            EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<Stage>()) << s.expression;
        } else {
            EXPECT_TRUE(handle.IsEmpty()) << s.expression;
        }
        EXPECT_EQ(ScriptManager::GetScene(L, 1), s.scene) << s.expression;
        lua_settop(L, 0);
    }
    // gHero is a global and outlives the test, so its script object is released here and does not
    // stay bound into the next one.
    ScriptObject::Unbind(&gHero);
}

}  // namespace
