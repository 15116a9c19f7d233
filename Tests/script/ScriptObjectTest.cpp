/*
 * Tests how engine objects appear to Lua scripts as tables, and what those tables answer once the
 * object behind them is gone. A typical test puts a C++ object or value into a Lua global through
 * one of the two SetGlobal helpers, runs a script that checks the table, and then checks counts
 * and values from the C++ side. In between, the object or its script object is ended at a chosen
 * moment: by a destructor, the object cache, the collector or a shutdown of the script system.
 * Probes write each bind and unbind to a global event list, which the fixture empties before a
 * test starts. Agents need their service hooks and metatable mode set before they are pushed,
 * which NewAgent does.
 */
#include "ScriptTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptThread.h"

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ObjectTest {
// Declared ahead of their bodies because the type-name macros below stand at global scope and must
// be able to name them.
struct Probe;
struct OwnedProbe;
struct TestAgent;
}  // namespace ObjectTest

// The qualified spelling matters: the type-name test expects a Probe's script object to answer
// "ObjectTest::Probe".
ENGINE_STRUCT_TYPE_NAME(ObjectTest::Probe);
ENGINE_STRUCT_TYPE_NAME(ObjectTest::OwnedProbe);
ENGINE_STRUCT_TYPE_NAME(ObjectTest::TestAgent);

namespace ObjectTest {

using ScriptTest::RunLua;

// What happened to probes, in order: "bind <name>", "unbind <name>".
std::vector<std::string> gEvents;

// A described test object: counts its script references (operations 18 and
// 19), names itself (24, unless nameless) and unbinds its script object when
// it dies, as engine objects do. Made with plain new, so a script touching a
// dead one is caught by the address sanitizer.
struct Probe {
    explicit Probe(const char* name = "") : mName(name) {}
    // Runs for probes that were never pushed and after the script system has shut down, so Unbind
    // has to accept an object with no script object. The destructor body runs before mName is
    // destroyed, so an unbind event can still read the name.
    ~Probe() { ScriptObject::Unbind(this); }

    std::string mName;
    // One per live script object, not per Lua reference: two globals holding the same table count
    // 1, while an OwnedProbe pushed twice counts 2. It is signed, so one removal too many would
    // show as -1.
    int32_t mScriptReferences = 0;

    static int32_t AddReference(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        Probe* const probe = static_cast<Probe*>(object);
        ++probe->mScriptReferences;
        gEvents.push_back("bind " + probe->mName);
        return eMetaOp_Succeed;
    }
    static int32_t RemoveReference(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        Probe* const probe = static_cast<Probe*>(object);
        --probe->mScriptReferences;
        gEvents.push_back("unbind " + probe->mName);
        return eMetaOp_Succeed;
    }
    // An empty name answers eMetaOp_Invalid and leaves the output untouched; scripts then see the
    // text "Object".
    static int32_t Name(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
        const Probe* const probe = static_cast<Probe*>(object);
        if (probe->mName.empty())
            return eMetaOp_Invalid;
        *static_cast<String*>(out) = probe->mName.c_str();
        return eMetaOp_Succeed;
    }
    // InstallOperation receives the address of each record. Both callers pass function-local
    // static arrays, so those addresses stay valid for the rest of the program.
    static void InstallOperations(MetaClassDescription& d, MetaOperationDescription (&records)[3]) {
        records[0] = {eMetaOpAddScriptReference, AddReference, nullptr};
        records[1] = {eMetaOpRemoveScriptReference, RemoveReference, nullptr};
        records[2] = {eMetaOpGetObjectName, Name, nullptr};
        for (MetaOperationDescription& record : records)
            d.InstallOperation(&record);
    }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaOperationDescription records[3];
        InstallOperations(d, records);
    }
};

// A probe of a type whose objects live only as long as scripts hold their
// table: its script object is released right after the first push.
struct OwnedProbe : Probe {
    using Probe::Probe;
    static constexpr uint32_t kScriptOwnedFlag = 0x800;
    // Hides the version in Probe and has a record array of its own, so the two type descriptions
    // share no record. The flag is the one difference between them.
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaOperationDescription records[3];
        InstallOperations(d, records);
        d.mFlags |= kScriptOwnedFlag;
    }
};

// The agent of these tests: a property set and nothing else.
struct TestAgent {
    ~TestAgent() { ScriptObject::Unbind(this); }
    // Refers to the set without deleting it: the tests delete the agent and the set separately,
    // the agent first.
    Handle<PropertySet> mhProps;
    // No operations are installed, so binding an agent leaves no trace in gEvents.
    static void BuildMetaClassDescription(MetaClassDescription&) {}
};

// FindOrCreate looks the object up under its address, Push leaves the table on the Lua stack and
// lua_setglobal pops it again. T picks the type description, so an OwnedProbe must be passed as an
// OwnedProbe pointer and not as a Probe pointer. The object must not be null, because FindOrCreate
// then gives an empty reference.
template <class T>
void SetGlobalObject(lua_State* L, const char* name, T* object) {
    ScriptObject::FindOrCreate(object, GetMetaClassDescription<T>())->Push(L, false);
    lua_setglobal(L, name);
}

// Passes the value's address, so a container's table works on the caller's own container: a
// script's insert shows up in the C++ array. For a property set handle the table reaches the set
// behind it and goes on working after the handle itself is gone.
template <class T>
void SetGlobalValue(lua_State* L, const char* name, T& value) {
    ScriptManager::PushValue(L, &value, GetMetaClassDescription<T>());
    lua_setglobal(L, name);
}

// Each test runs against the Lua state L of the base fixture. The event list and the agent
// metatable mode are global, so they are reset here to keep one test from changing the outcome of
// the next.
class ScriptObjectTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptTest::ScriptFixture::SetUp();
        gEvents.clear();
    }

    void TearDown() override {
        // A test that called NewAgent(true, ...) leaves the mode switched on, and it would
        // otherwise carry over to later tests.
        ScriptManager::SetUseAgentMetatables(false);
        ScriptTest::ScriptFixture::TearDown();
    }

    // The agent hooks, agent tables with or without metatables, and an agent
    // whose set holds "Health" = 5.
    TestAgent* NewAgent(bool useMetatables, PropertySet*& outSet) {
        InstallAgents();
        // The mode is set before the caller pushes the agent, since the tests expect the agent's
        // table to have a metatable or none according to it.
        ScriptManager::SetUseAgentMetatables(useMetatables);
        TestAgent* const agent = new TestAgent();
        // The set is handed out through outSet, and the caller has to delete it as well as the
        // agent.
        agent->mhProps = NewSetWithHealth(outSet);
        return agent;
    }

    static float Health(PropertySet* set) {
        // If the key is missing the expectation fails and 0 is returned, so the caller's
        // comparison fails too rather than reading an unset value.
        float health = 0.0f;
        EXPECT_TRUE(set->GetKeyValue<float>(Symbol("Health"), health));
        return health;
    }

    // Agents are TestAgents with their property handle.
    class TestAgents final : public ScriptTest::NoAgents {
    public:
        MetaClassDescription* GetAgentDescription() override { return GetMetaClassDescription<TestAgent>(); }
        HandleBase GetAgentProperties(Agent* agent) override {
            // The cast holds because the agents in these tests are TestAgent objects, the type
            // that GetAgentDescription names.
            return reinterpret_cast<TestAgent*>(agent)->mhProps;
        }
    };

    void InstallAgents() { mpAgents = std::make_unique<ScopedService<ScriptAgentService>>(mAgents); }

    TestAgents mAgents;
    // Declared after mAgents so that it is destroyed first: the scoped registration ends while the
    // service it points to still exists. It stays null in tests that create no agent.
    std::unique_ptr<ScopedService<ScriptAgentService>> mpAgents;

    // A set with a float key "Health" of 5, known by its anonymous handle.
    static Handle<PropertySet> NewSetWithHealth(PropertySet*& outSet) {
        outSet = new PropertySet();
        outSet->SetKeyValue<float>(Symbol("Health"), 5.0f);
        return outSet->GetHandle();
    }

    // Runs a full collection cycle, so finalizers of tables that scripts no longer reach have run
    // when it returns. It needs an open Lua state.
    static void CollectAll() { lua_gc(ScriptManager::GetLuaState(), LUA_GCCOLLECT, 0); }
};

TEST_F(ScriptObjectTest, OneTablePerObjectAndOneBindingPerObject) {
    Probe first("first");
    Probe second("second");
    SetGlobalObject(L, "a", &first);
    SetGlobalObject(L, "b", &first);
    SetGlobalObject(L, "c", &second);
    EXPECT_TRUE(RunLua(R"(
        assert(rawequal(a, b), "the same object pushed twice is the same table")
        assert(not rawequal(a, c), "another object has another table")
        expect_eq(type(rawget(a, "__ScriptObject")), "userdata")
    )", "same_table.lua"));
    EXPECT_EQ(first.mScriptReferences, 1) << "binding runs operation 18 once per script object";
    EXPECT_EQ(ScriptObject::Find(&first).Get(), ScriptObject::Find(&first).Get());
    EXPECT_EQ(ScriptObject::Find(nullptr).Get(), nullptr);
    EXPECT_EQ(ScriptObject::FindOrCreate(nullptr, GetMetaClassDescription<Probe>()).Get(), nullptr);
    // Three pushes of two objects give two script objects, and the null lookups above added none.
    EXPECT_EQ(ScriptObject::GetBoundCount(), 2u);
}

TEST_F(ScriptObjectTest, TextOfObjectsNamelessAndDead) {
    Probe named("Lantern");
    Probe nameless;
    Probe* const doomed = new Probe("doomed");
    SetGlobalObject(L, "named", &named);
    SetGlobalObject(L, "nameless", &nameless);
    SetGlobalObject(L, "doomed", doomed);
    // The global still holds the table here, so the script below meets a table whose object has
    // been freed.
    delete doomed;
    // The last two checks call __tostring directly, because tostring would hide the difference
    // between returning nil and returning nothing. select("#", ...) gives 0 only for the latter.
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {named, '"Lantern"', "the type's object name, quoted"},
            {nameless, '"Object"', "the fixed text when the type names nothing"},
            {doomed, '"unknown script object"', "a dead reference"},
        }
        for _, case in ipairs(cases) do
            expect_eq(tostring(case[1]), case[2], case[3])
        end
        local meta = getmetatable(named)
        expect_eq(select("#", meta.__tostring({})), 0, "a plain table is no script object")
        expect_eq(select("#", meta.__tostring(5)), 0, "nor is a number")
    )", "tostring.lua"));
}

TEST_F(ScriptObjectTest, DeadReferenceAfterTheObjectDiesAnswersNothing) {
    // Each way an engine object goes away while a script holds its table.
    struct Case {
        const char* name;
        void (*kill)(Probe* probe);
    };
    const Case cases[] = {
        {"destructor", [](Probe* probe) { delete probe; }},
        {"object cache", [](Probe* probe) {
             // Unbinds while the probe is still alive, so its counter can be read afterwards. The
             // destructor then calls Unbind a second time with nothing bound.
             CacheUnbindScriptObject(probe, GetMetaClassDescription<Probe>());
             EXPECT_EQ(probe->mScriptReferences, 0) << "unbinding runs operation 19";
             delete probe;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The allocator may place the second probe at the address of the first. A binding left
        // behind by the first round would then be found for the new object.
        Probe* const probe = new Probe("victim");
        SetGlobalObject(L, "victim", probe);
        c.kill(probe);
        EXPECT_EQ(ScriptObject::Find(probe).Get(), nullptr);
        EXPECT_TRUE(RunLua(R"(
            expect_eq(tostring(victim), '"unknown script object"')
            victim = nil
            collectgarbage()
        )", "dead.lua"));
    }
}

TEST_F(ScriptObjectTest, ReleasedObjectLivesWhileScriptsHoldItsTable) {
    OwnedProbe* const probe = new OwnedProbe("owned");
    SetGlobalObject(L, "owned", probe);
    EXPECT_EQ(ScriptObject::Find(probe).Get(), nullptr) << "a released object leaves the map";
    EXPECT_EQ(ScriptObject::GetReleasedCount(), 1u);
    EXPECT_EQ(ScriptObject::GetBoundCount(), 0u);

    // The global "owned" still reaches the table, so even a full collection must leave the
    // released script object alone.
    CollectAll();
    EXPECT_EQ(ScriptObject::GetReleasedCount(), 1u) << "a held table keeps it";
    EXPECT_TRUE(RunLua(R"(expect_eq(tostring(owned), '"owned"'))", "held.lua"));

    // A second push of the same object makes a new script object and table.
    SetGlobalObject(L, "again", probe);
    EXPECT_TRUE(RunLua(R"(assert(not rawequal(owned, again)))", "again.lua"));
    // Each of the two script objects ran AddReference once.
    EXPECT_EQ(probe->mScriptReferences, 2);

    // Both globals must go, since each holds a different table with its own released script
    // object. The collection then lowers the released count from 2 to 0.
    EXPECT_TRUE(RunLua("owned = nil; again = nil", "drop.lua"));
    CacheCollectScriptGarbage();
    EXPECT_EQ(ScriptObject::GetReleasedCount(), 0u) << "the object cache's full collection deleted both";
    EXPECT_EQ(probe->mScriptReferences, 0);
    // Script ownership covers the script objects alone. The probe outlives them and is still the
    // test's to delete.
    delete probe;
}

// Finalizers still run Lua code while the state closes, after teardown has
// deleted the bound script objects: a copy of a hidden userdata kept by a
// script names no object then, and pushing an object makes none.
TEST_F(ScriptObjectTest, FinalizersWhileTheStateClosesFindNoScriptObject) {
    Probe bound("bound");
    Probe late("late");
    SetGlobalObject(L, "bound", &bound);
    // Captureless lambdas are needed for lua_CFunction, so the callbacks reach the test's locals
    // through static pointers. These are cleared after the shutdown because the locals end with
    // the test.
    static Probe* sLate = nullptr;
    sLate = &late;
    static std::vector<std::string>* sSeen = nullptr;
    std::vector<std::string> seen;
    sSeen = &seen;
    lua_register(L, "seen", [](lua_State* state) {
        sSeen->push_back(lua_tostring(state, 1) ? lua_tostring(state, 1) : "(no text)");
        return 0;
    });
    lua_register(L, "push_late", [](lua_State* state) {
        ScriptInternal::PushScriptObject(state, sLate, GetMetaClassDescription<Probe>());
        return 1;
    });
    // Lua marks a table for finalization only if __gc is already in the metatable when
    // setmetatable is called, hence the field in the constructor. The finalizer keeps copy and
    // text as upvalues, so it needs no globals while the state closes. It reports two texts: "no
    // object" if __tostring returns nothing, then the type of what push_late pushed.
    EXPECT_TRUE(RunLua(R"(
        local copy = setmetatable({__ScriptObject = rawget(bound, "__ScriptObject")}, getmetatable(bound))
        local text = getmetatable(bound).__tostring
        setmetatable({}, {__gc = function()
            seen(select("#", text(copy)) == 0 and "no object" or text(copy))
            seen(type(push_late()))
        end})
    )", "closing.lua"));
    // Closes the state inside the test body, while seen and the probes still exist and can be
    // checked. The fixture's own teardown still follows.
    ScriptManager::Shutdown();
    sSeen = nullptr;
    sLate = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"no object", "nil"}));
    EXPECT_EQ(ScriptObject::GetBoundCount() + ScriptObject::GetReleasedCount(), 0u);
    EXPECT_EQ(late.mScriptReferences, 0);
}

TEST_F(ScriptObjectTest, ReleasedObjectDiesWithItsObjectBeforeTheCollector) {
    OwnedProbe* const probe = new OwnedProbe("short-lived");
    SetGlobalObject(L, "owned", probe);
    delete probe;   // reaches the released script object too
    // The global keeps the table alive after its script object has died with the probe, so it
    // reads as a dead reference.
    EXPECT_TRUE(RunLua(R"(expect_eq(tostring(owned), '"unknown script object"'))", "released_dead.lua"));
    EXPECT_TRUE(RunLua("owned = nil", "drop.lua"));
    // The table is collected after its script object is already gone. The count must end at 0,
    // which a second removal for the same object would upset.
    CollectAll();
    EXPECT_EQ(ScriptObject::GetReleasedCount(), 0u);
}

// A script can read an object's hidden record (rawget) and copy it into
// tables of its own, and overwrite the field in the object's table. Once the
// script object dies, no copy names it.
TEST_F(ScriptObjectTest, CopiesOfTheHiddenRecordNameNothingOnceTheObjectIsGone) {
    Probe probe("Lantern");
    SetGlobalObject(L, "lantern", &probe);
    // meta and copy are globals because the second script needs them again. The copy has no
    // metatable, so its text is asked for by calling meta.__tostring directly.
    ASSERT_TRUE(RunLua(R"(
        meta = getmetatable(lantern)
        copy = {__ScriptObject = rawget(lantern, "__ScriptObject")}
        expect_eq(meta.__tostring(copy), '"Lantern"', "a copy names the object while it lives")
        lantern.__ScriptObject = "elsewhere"
    )", "copy.lua"));
    // The script has overwritten the hidden field by now, but the lookup goes by the probe's
    // address and still finds the script object.
    ScriptObject* const object = ScriptObject::Find(&probe).Get();
    ASSERT_NE(object, nullptr);
    // Deletes the script object and not the probe. The probe stays alive, so the empty answers
    // below come from the script object's death alone.
    delete object;
    EXPECT_TRUE(RunLua(R"(
        expect_eq(select("#", meta.__tostring(copy)), 0, "the copy names nothing")
        expect_eq(select("#", meta.__tostring(lantern)), 0, "nor does the table")
    )", "copy_dead.lua"));
}

// The finalizers of the engine's userdata are out of scripts' reach (their
// metatables are protected), and even when called with any value take only
// their own userdata, and a record only once.
TEST_F(ScriptObjectTest, FinalizersTakeOnlyTheirOwnUserdataOnce) {
    OwnedProbe* const probe = new OwnedProbe("owned");
    Probe bound("bound");
    SetGlobalObject(L, "owned", probe);
    SetGlobalObject(L, "bound", &bound);
    ScriptTest::RegisterSymbolMaker(L, "Sym");
    const std::pair<const char*, ScriptManager::MetaTable> finalizers[] = {
        {"collect_record", ScriptManager::eMeta_GarbageCollectedScriptObject},
        {"end_iteration", ScriptManager::eMeta_ContainerIterator},
    };
    // Fetches each finalizer from C++, since a script cannot reach the protected metatables. Every
    // round leaves the Lua stack as it was: lua_setglobal pops the function and lua_pop the
    // metatable.
    for (const auto& [name, table] : finalizers) {
        ScriptManager::PushMetaTable(L, table);
        lua_getfield(L, -1, "__gc");
        ASSERT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_setglobal(L, name);
        lua_pop(L, 1);
    }
    // Each finalizer is given foreign values first, then collect_record gets the right record
    // twice. The first call deletes the released script object and the second must find nothing
    // left to do.
    EXPECT_TRUE(RunLua(R"(
        local record = rawget(owned, "__ScriptObject")
        expect_eq(getmetatable(record), false, "the collector's metatable is protected")
        -- same sizes as the records: a symbol (8 bytes), a file (16)
        local others = {5, "text", {}, Sym("x"), io.stdout, rawget(bound, "__ScriptObject"), Vector(1, 2, 3)}
        for _, value in ipairs(others) do
            collect_record(value)
            end_iteration(value)
        end
        expect_eq(tostring(bound), '"bound"', "a bound record is left alone")
        expect_eq(io.type(io.stdout), "file", "a file is left alone")
        expect_eq(tostring(owned), '"owned"')
        collect_record(record)
        collect_record(record)
        expect_eq(select("#", getmetatable(owned).__tostring(owned)), 0, "collected once; the table names nothing")
    )", "finalizers.lua"));
    // Already 0 without a collection, because the script's own collect_record call did the work.
    EXPECT_EQ(ScriptObject::GetReleasedCount(), 0u);
    EXPECT_TRUE(RunLua("owned = nil", "drop.lua"));
    // The collector now finalizes the same record once more. The probe's counter must stay at 0,
    // where another release would make it -1.
    CollectAll();
    EXPECT_EQ(probe->mScriptReferences, 0);
    delete probe;
}

// Teardown deletes bound script objects before the state closes, and the
// released ones only when closing the state collects their tables.
TEST_F(ScriptObjectTest, TeardownDeletesBoundFirstAndReleasedWhenTheStateCloses) {
    // A member function of a local struct cannot use the enclosing function's automatic variables,
    // so the snapshot is reached through a static pointer.
    static std::vector<std::string>* sAtProbe = nullptr;
    std::vector<std::string> seenBeforeClose;
    sAtProbe = &seenBeforeClose;
    Probe bound("bound");
    OwnedProbe released("released");
    SetGlobalObject(L, "bound", &bound);
    SetGlobalObject(L, "released", &released);
    // A thread's wait is cancelled when teardown kills the threads, right
    // after the bound objects are deleted and before the state closes.
    struct SnapshotOnCancel final : ScriptSleepHandler {
        void Cancel() override {
            // Copies the events only while the snapshot is empty, so a later cancel cannot replace
            // what the first one saw.
            if (sAtProbe && sAtProbe->empty())
                *sAtProbe = gEvents;
            SetDone();
        }
    };
    lua_register(L, "wait_for_teardown", [](lua_State* state) {
        ScriptManager::SleepOnHandler(state, new SnapshotOnCancel());
        // Yields with no results and no continuation, which parks the script thread in its wait
        // until teardown cancels it.
        return lua_yieldk(state, 0, 0, nullptr);
    });
    ASSERT_TRUE(RunLua("ThreadStart(function() wait_for_teardown() end)", "teardown_wait.lua"));
    // Drops the two bind events, so the snapshot and the final list hold nothing but what teardown
    // does.
    gEvents.clear();
    ScriptManager::Shutdown();
    sAtProbe = nullptr;
    // At the cancel only the bound object had been unbound. The full list below has "unbind
    // released" after it, which places that step after the threads were killed.
    EXPECT_EQ(seenBeforeClose, std::vector<std::string>{"unbind bound"});
    EXPECT_EQ(gEvents, (std::vector<std::string>{"unbind bound", "unbind released"}));
    EXPECT_EQ(ScriptObject::GetBoundCount() + ScriptObject::GetReleasedCount(), 0u);
    EXPECT_EQ(released.mScriptReferences, 0);
}

TEST_F(ScriptObjectTest, TypeNamesOfObjectsAndHandles) {
    Probe probe;
    PropertySet* set = nullptr;
    const Handle<PropertySet> handle = NewSetWithHealth(set);
    EXPECT_EQ(ScriptObject::FindOrCreate(&probe, GetMetaClassDescription<Probe>())->GetTypeName(),
              String("ObjectTest::Probe"));
    // The object bound here is the handle's record itself, yet its type name is that of the handle
    // with its element type and not the name of the record's class.
    EXPECT_EQ(ScriptObject::FindOrCreate(handle.GetHandleObjectInfo(), GetMetaClassDescription<HandleObjectInfo>())
                  ->GetTypeName(),
              String("Handle<PropertySet>"));
    delete set;
}

TEST_F(ScriptObjectTest, AgentOrHandleObject) {
    PropertySet* set = nullptr;
    TestAgent* const agent = NewAgent(true, set);
    Probe probe;
    struct Case {
        const char* what;
        void* object;
        MetaClassDescription* type;
        void* expected;
    };
    const Case cases[] = {
        {"an agent is itself", agent, GetMetaClassDescription<TestAgent>(), agent},
        {"a handle gives its loaded object", agent->mhProps.GetHandleObjectInfo(),
         GetMetaClassDescription<HandleObjectInfo>(), set},
        {"any other object gives nothing", &probe, GetMetaClassDescription<Probe>(), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptObject::FindOrCreate(c.object, c.type)->GetAgentOrHandleObject(), c.expected) << c.what;
    delete agent;
    delete set;
}

TEST_F(ScriptObjectTest, PropertySetTableReadsAndWritesKeys) {
    PropertySet* set = nullptr;
    Handle<PropertySet> handle = NewSetWithHealth(set);
    SetGlobalValue(L, "props", handle);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(props.Health, 5, "a key read through the table")
        props.Health = 7
        expect_eq(props.Health, 7, "a key written through the table")
        expect_eq(props[""], nil, "the empty name reads nothing")
        assert(tostring(props):find("Cached Object", 1, true), tostring(props))
    )", "props.lua"));
    // Read from C++, which shows that the script's 7 reached the set and was not merely stored in
    // the Lua table.
    EXPECT_EQ(Health(set), 7.0f);
    delete set;
}

TEST_F(ScriptObjectTest, PropertySetDestroyedWhileItsTableLives) {
    PropertySet* set = nullptr;
    {
        // The handle ends with this block, so the script's table is what still refers to the set
        // when it is deleted below.
        Handle<PropertySet> handle = NewSetWithHealth(set);
        SetGlobalValue(L, "props", handle);
    }
    ASSERT_TRUE(RunLua(R"(expect_eq(props.Health, 5))", "before.lua"));
    // The checks are relative to this count: it rises by one when the set dies under a held table
    // and returns here once the table is collected.
    const uint32_t releasedBefore = ScriptObject::GetReleasedCount();
    delete set;
    EXPECT_EQ(ScriptObject::GetReleasedCount(), releasedBefore + 1) << "the set's table goes to the collector";
    // The write of 3 is dropped altogether: the read after it still gives nil, so it was not kept
    // as a plain field either. A dead agent's table behaves differently and does store the write.
    EXPECT_TRUE(RunLua(R"(
        expect_eq(props.Health, nil, "a dead set reads nil")
        props.Health = 3
        expect_eq(props.Health, nil, "and takes no writes")
        props = nil
        collectgarbage()
    )", "after.lua"));
    EXPECT_EQ(ScriptObject::GetReleasedCount(), releasedBefore);
}

TEST_F(ScriptObjectTest, AgentTableWithoutMetatablesCarriesItsProperties) {
    PropertySet* set = nullptr;
    TestAgent* const agent = NewAgent(false, set);
    SetGlobalObject(L, "agent", agent);
    SetGlobalObject(L, "again", agent);
    // In this mode mProps is a real field from the first push, as rawget shows. With metatables it
    // is filled in only when first read.
    EXPECT_TRUE(RunLua(R"(
        assert(rawequal(agent, again), "the same agent is the same table")
        expect_eq(getmetatable(agent), nil, "no metatable")
        expect_eq(agent.Health, nil, "a property name is no field of the table")
        expect_eq(type(rawget(agent, "mProps")), "table")
        expect_eq(agent.mProps.Health, 5, "mProps is the property set's table")
    )", "agent_plain.lua"));
    delete agent;
    delete set;
}

TEST_F(ScriptObjectTest, AgentMetatableReadsAndWritesProperties) {
    PropertySet* set = nullptr;
    TestAgent* const agent = NewAgent(true, set);
    SetGlobalObject(L, "agent", agent);
    // The order of the checks counts. Reading agent.mProps stores the field in the table, so the
    // rawget that expects nil has to come before it. Health goes to the set because the set has
    // that key, while Unknown has none and becomes a plain field.
    EXPECT_TRUE(RunLua(R"(
        expect_eq(agent.Health, 5, "a property read through the agent")
        agent.Health = 9
        expect_eq(rawget(agent, "Health"), nil, "a property write goes to the set")
        expect_eq(agent.Health, 9)
        expect_eq(agent.Unknown, nil, "a name that is no property")
        agent.Unknown = "kept"
        expect_eq(rawget(agent, "Unknown"), "kept", "other names are stored in the table")
        expect_eq(agent.Unknown, "kept")
        expect_eq(rawget(agent, "mProps"), nil)
        expect_eq(agent.mProps.Health, 9, "mProps is the property set's table")
        assert(rawget(agent, "mProps") ~= nil, "and is kept in the table once read")
    )", "agent_meta.lua"));
    EXPECT_EQ(Health(set), 9.0f);
    delete agent;
    delete set;
}

TEST_F(ScriptObjectTest, AgentThatDiedReadsNothing) {
    PropertySet* set = nullptr;
    TestAgent* const agent = NewAgent(true, set);
    SetGlobalObject(L, "agent", agent);
    delete agent;
    // With the agent gone the write of 1 lands in the table itself, and the set, which is still
    // alive, keeps its 5.
    EXPECT_TRUE(RunLua(R"(
        expect_eq(agent.Health, nil)
        agent.Health = 1
        expect_eq(rawget(agent, "Health"), 1, "a dead agent's table is a plain table")
    )", "agent_dead.lua"));
    EXPECT_EQ(Health(set), 5.0f);
    delete set;
}

TEST_F(ScriptObjectTest, ContainerElementsByIndexAndKey) {
    DCArray<int32_t> array;
    for (const int32_t value : {10, 20, 30})
        array.PushBack(value);
    Map<String, int32_t> map;
    map[String("alpha")] = 1;
    map[String("beta")] = 2;
    SetGlobalValue(L, "array", array);
    SetGlobalValue(L, "map", map);
    // The rows are read by fixed index, so a nil as the expected value does not cut a row short.
    // On the map a number selects by position and a text by key: 0 gives 1, the value of "alpha",
    // which sorts before "beta".
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {array, 0, 10, "index 0 is the first element"},
            {array, 2, 30, "the last element"},
            {array, 1.75, 20, "a fraction is cut to its index"},
            {array, -1, nil, "index -1"},
            {array, 3, nil, "index count"},
            {array, "zero", 10, "a text that is no number reads as 0"},
            {array, "2", 30, "a numeric text"},
            {map, "beta", 2, "a key's text on a keyed container"},
            {map, "gamma", nil, "a missing key"},
            {map, 0, 1, "an index on a keyed container"},
        }
        for _, case in ipairs(cases) do
            expect_eq(case[1][case[2]], case[3], case[4])
        end
        expect_eq(array:size(), 3)
        expect_eq(map.size(map), 2)
        array[0] = 99
        expect_eq(array[0], 10, "writes are ignored")
        expect_eq(rawget(array, 0), nil)
    )", "container_index.lua"));
    // Confirms from C++ that the script's write of 99 did not reach the array.
    EXPECT_EQ(array[0], 10);
}

TEST_F(ScriptObjectTest, ContainerInsertNotifiesAndAnswersTheNewElement) {
    DCArray<int32_t> array;
    array.PushBack(1);
    Map<String, int32_t> map;
    int32_t notified = 0;
    struct Counter : FunctionBase {
        explicit Counter(int32_t* count) : mpCount(count) {}
        bool Equals(const FunctionBase* other) const override { return other == this; }
        void Call(void*, MetaClassDescription*) override { ++*mpCount; }
        int32_t* mpCount;
    };
    // Added after the first PushBack, so that element is not counted.
    array.mModifiedCallbacks.Add(new Counter(&notified));
    SetGlobalValue(L, "array", array);
    SetGlobalValue(L, "map", map);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(array:insert(7), 7, "insert answers the element at the old count")
        expect_eq(array:size(), 2)
        expect_eq(array[1], 7)
        expect_eq(map:insert("key", 4), 4, "a keyed insert takes the key first")
        expect_eq(map.key, 4)
        expect_eq(array:insert({}), nil, "a value of the wrong type inserts nothing")
        expect_eq(array:size(), 2)
    )", "container_insert.lua"));
    // Exactly one: insert(7) notifies, the refused insert({}) does not, and the map has no
    // callback attached.
    EXPECT_EQ(notified, 1) << "the script's insert calls the modification callbacks";
    ASSERT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array[1], 7);
    EXPECT_EQ(map[String("key")], 4);
}

TEST_F(ScriptObjectTest, ContainerIterationWithAndWithoutKeys) {
    DCArray<int32_t> array;
    for (const int32_t value : {3, 1, 2})
        array.PushBack(value);
    Map<String, int32_t> map;
    // Inserted in reverse, so the expected "a=1,b=2" shows iteration by key order rather than by
    // insertion order.
    map[String("b")] = 2;
    map[String("a")] = 1;
    DCArray<int32_t> empty;
    SetGlobalValue(L, "array", array);
    SetGlobalValue(L, "map", map);
    SetGlobalValue(L, "empty", empty);
    // iterator() returns a step function that a generic for calls until its first result is nil.
    // For the array that result is the value, for the map the key. Called by hand, three steps use
    // up the three elements and the fourth returns no values at all.
    EXPECT_TRUE(RunLua(R"(
        local seen = {}
        for value in array:iterator() do seen[#seen + 1] = value end
        expect_eq(table.concat(seen, ","), "3,1,2", "elements in order, one value each")

        local pairs_seen = {}
        for key, value in map:iterator() do pairs_seen[#pairs_seen + 1] = key .. "=" .. value end
        expect_eq(table.concat(pairs_seen, ","), "a=1,b=2", "keys with their values")

        local count = 0
        for _ in empty:iterator() do count = count + 1 end
        expect_eq(count, 0, "an empty container ends at once")

        local step = array:iterator()
        expect_eq(step(), 3)
        step(); step()
        expect_eq(select("#", step()), 0, "a finished iteration answers nothing")
    )", "container_iterate.lua"));
}

TEST_F(ScriptObjectTest, DeadContainerAnswersNil) {
    DCArray<int32_t>* const array = new DCArray<int32_t>();
    array->PushBack(5);
    SetGlobalValue(L, "array", *array);
    // The step function and the size method are taken while the array is alive and kept in
    // globals, so they can be called again after its death.
    ASSERT_TRUE(RunLua("step = array:iterator(); size = array.size", "before.lua"));
    ASSERT_TRUE(ScriptObject::Find(array));
    // The container's destructor unbinds its script object.
    delete array;
    EXPECT_FALSE(ScriptObject::Find(array));
    EXPECT_TRUE(RunLua(R"(
        expect_eq(array[0], nil)
        expect_eq(size(array), nil)
        expect_eq(select("#", step()), 0, "an iteration over a dead container ends")
        expect_eq(array:insert(1), nil)
    )", "dead_container.lua"));
    EXPECT_GE(ScriptTest::CountReports(*mpConsole, "ScriptError"), 1) << "the insert was reported";
}

// A container read from a property set keeps the set loaded while its table
// lives, changes made through it reach a tracking set, and the table dies
// with the key's value.
TEST_F(ScriptObjectTest, ContainerOfAPropertySet) {
    const Symbol key("List");
    struct Case {
        const char* name;
        void (*endValue)(PropertySet* set, Symbol key);
    };
    const Case cases[] = {
        {"key overwritten", [](PropertySet* set, Symbol key) {
             DCArray<int32_t> replacement;
             replacement.PushBack(100);
             set->SetKeyValue(key, replacement);
         }},
        {"key removed", [](PropertySet* set, Symbol key) { set->RemoveKey(key); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* const set = new PropertySet();
        // Without tracking, the Modified check further down would have nothing to observe.
        set->SetFlags(PropertySet::eFlag_TrackModifications);
        DCArray<int32_t> initial;
        initial.PushBack(1);
        set->SetKeyValue(key, initial);
        Handle<PropertySet> handle = set->GetHandle();
        HandleObjectInfo* const record = handle.GetHandleObjectInfo();
        SetGlobalValue(L, "props", handle);
        // Storing the key above may already have marked the set as changed. Clearing here makes
        // the later Modified flag the work of the script's insert.
        set->ClearModified();
        // Taken after props is pushed, so whatever that table does to the lock count is part of
        // the baseline and the later +1 belongs to the list alone.
        const int32_t locksBefore = record->GetLockCount();

        ASSERT_TRUE(RunLua(R"(
            list = props.List
            expect_eq(list[0], 1)
            expect_eq(list:insert(2), 2)
        )", "set_container.lua"));
        EXPECT_EQ(record->GetLockCount(), locksBefore + 1) << "the container's table locks its set";
        EXPECT_NE(set->GetChangeState() & PropertySet::eChange_Modified, 0u) << "the insert reached the set";

        // Ends the stored array while the script still holds its table. The lock must be released
        // now, without waiting for the collector.
        c.endValue(set, key);
        EXPECT_EQ(record->GetLockCount(), locksBefore) << "a dead container lets its set go";
        // In the overwritten case the key now holds an array starting with 100. Reading nil shows
        // that the table belongs to the old value and does not follow the key to the new one.
        EXPECT_TRUE(RunLua(R"(
            expect_eq(list[0], nil, "the old value's table is dead")
            expect_eq(list:size(), nil)
            list = nil
            props = nil
        )", "set_container_dead.lua"));
        handle.Clear();
        delete set;
    }
}

}  // namespace ObjectTest
