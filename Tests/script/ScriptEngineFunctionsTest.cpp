// The engine hooks from Lua: frame number, cache flush, agent set-up hooks
// (from calls and from script files), and members of described objects read
// and written by name.

#include "ScriptTestSupport.h"

#include "../support/TempFolder.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace MemberTest {
struct Leg {
    int32_t mJoints = 0;
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        // AddMember is given the member's address, so the member is static and outlives this call.
        static MetaMemberDescription joints;
        ContainerMeta::SetMember(joints, "mJoints", META_MEMBER_OFFSET(Leg, mJoints), 0,
                                 GetMetaClassDescription<int32_t>());
        description.AddMember(&joints);
    }
};

// The leg sits first: its address is the body's, and the base's the walker's.
struct Body {
    Leg mFront;
    float mMass = 0;
    int32_t mLegs = 0;
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        static MetaMemberDescription members[3];
        ContainerMeta::SetMember(members[0], "mFront", META_MEMBER_OFFSET(Body, mFront), 0,
                                 GetMetaClassDescription<Leg>());
        ContainerMeta::SetMember(members[1], "mMass", META_MEMBER_OFFSET(Body, mMass), 0,
                                 GetMetaClassDescription<float>());
        ContainerMeta::SetMember(members[2], "mLegs", META_MEMBER_OFFSET(Body, mLegs), 0,
                                 GetMetaClassDescription<int32_t>());
        for (MetaMemberDescription& member : members)
            description.AddMember(&member);
    }
};

// The base sits first, as a base class would.
struct Walker {
    Body mBase;
    String mTitle;
    bool mbAwake = false;
    Body mSpare;
    // Described below with no type, so a reader that finds this member has an offset but nothing
    // that tells it what lies there.
    int32_t mUntyped = 0;
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        // The same extension that HoldAsGlobal puts behind its names and the cache test uses in
        // its addresses.
        description.mpExt = "twalk";
        static MetaMemberDescription members[5];
        // Offset 0 holds because mBase is the first field; with another field before it, the base
        // member would point at the wrong data. The flag, not C++ inheritance, makes it a base.
        ContainerMeta::SetMember(members[0], "Baseclass_Body", 0, MemberFlag_BaseClass, GetMetaClassDescription<Body>());
        ContainerMeta::SetMember(members[1], "mTitle", META_MEMBER_OFFSET(Walker, mTitle), 0,
                                 GetMetaClassDescription<String>());
        ContainerMeta::SetMember(members[2], "mbAwake", META_MEMBER_OFFSET(Walker, mbAwake), 0,
                                 GetMetaClassDescription<bool>());
        ContainerMeta::SetMember(members[3], "mSpare", META_MEMBER_OFFSET(Walker, mSpare), 0,
                                 GetMetaClassDescription<Body>());
        ContainerMeta::SetMember(members[4], "mUntyped", META_MEMBER_OFFSET(Walker, mUntyped), 0, nullptr);
        for (MetaMemberDescription& member : members)
            description.AddMember(&member);
    }
};
} // namespace MemberTest
ENGINE_STRUCT_TYPE_NAME(MemberTest::Leg);
ENGINE_STRUCT_TYPE_NAME(MemberTest::Body);
ENGINE_STRUCT_TYPE_NAME(MemberTest::Walker);

namespace {

using MemberTest::Body;
using MemberTest::Walker;
using ScriptTest::CountReports;
using ScriptTest::RunLua;
using ScriptTest::RunLuaFile;

class ScriptEngineFunctions : public ScriptTest::ScriptFixture {
protected:
    // The order matters. Shutdown comes first, while the records still exist, so that the script
    // objects let go of them. The walkers are locals of a test body that has ended, and no record
    // owns them: the pointers are set to null before the last handles go, so that no record frees
    // or uses one.
    void TearDown() override {
        ScriptManager::Shutdown();
        for (HandleBase& record : mRecords)
            record.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
        mRecords.clear();
        ScriptFixture::TearDown();
    }

    // A resource record that holds `walker`, as the global `name` of Lua.
    HandleBase HoldAsGlobal(const char* name, Walker* walker) {
        HandleBase handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress::ConstructFromString(String(name) + ".twalk"),
                                                   walker, GetMetaClassDescription<Walker>());
        // The stored handle keeps the record within reach of TearDown, which must detach the
        // walker even when the test ignores the returned handle.
        mRecords.push_back(handle);
        ScriptManager::PushHandle(L, handle);
        lua_setglobal(L, name);
        return handle;
    }

    std::vector<HandleBase> mRecords;
};

TEST_F(ScriptEngineFunctions, FrameNumberFlushAndProfilerSwitches) {
    ScriptTest::StepFrames(3);
    EXPECT_TRUE(RunLuaFile("engine/frame_and_switches.lua"));
    EXPECT_EQ(FrameTimer::GetFrameCounter(), 3) << "reading the frame number moves nothing";
}

TEST_F(ScriptEngineFunctions, FlushUnloadsCleanUnlockedResourcesOnly) {
    // The constructor installs the new manager as the one that Get returns, which the next line
    // checks, so the flush called from Lua reaches this cache.
    auto* const cache = new ObjectCacheManager();
    ASSERT_EQ(cache, ObjectCacheManager::Get());
    MetaClassDescription* const type = GetMetaClassDescription<Walker>();
    // The two resources differ in one thing, the lock taken below, so it alone decides which of
    // them the flush unloads.
    HandleBase clean = cache->AddCachedObject(ResourceAddress::ConstructFromString(String("clean.twalk")),
                                              type->New(), type);
    HandleBase locked = cache->AddCachedObject(ResourceAddress::ConstructFromString(String("locked.twalk")),
                                               type->New(), type);
    ASSERT_TRUE(clean.IsLoaded() && locked.IsLoaded());
    locked.GetHandleObjectInfo()->ModifyLockCount(1);
    EXPECT_TRUE(RunLua("EngineFlushCache()"));
    EXPECT_FALSE(clean.IsLoaded());
    EXPECT_TRUE(locked.IsLoaded());
    // The lock is given back and both handles let go while the cache still exists; only then is it
    // shut down and deleted.
    locked.GetHandleObjectInfo()->ModifyLockCount(-1);
    clean.Clear();
    locked.Clear();
    cache->Shutdown();
    delete cache;
}

TEST_F(ScriptEngineFunctions, SetupHooksAreAddedAndRemovedInOrder) {
    // The list must start empty for the exact comparisons below.
    ScriptManager::ReleaseAgentSetupHooks();
    const int errors = CountReports(*mpConsole, "ScriptError");
    // The list becomes first, second, first: a function may be added twice, and the third call
    // finds it behind a text. The two wrong calls pass no argument (n = 0) and one table (n = 1);
    // table.unpack with an explicit n keeps these counts exact. Removing first takes the earlier
    // copy, so second, first remain.
    EXPECT_TRUE(RunLua(R"(
        function first() return "first" end
        function second() return "second" end
        expect_no_report("ScriptError", function()
            expect_eq(select('#', EngineAddOnAgentSetupCallback(first)), 0)
            EngineAddOnAgentSetupCallback(second)
            EngineAddOnAgentSetupCallback("ignored", first)
        end)
        for _, notAFunction in ipairs({{n = 0}, {n = 1, {}}}) do
            expect_report("ScriptError", "EngineAddOnAgentSetupCallback: needs a function", function()
                EngineAddOnAgentSetupCallback(table.unpack(notAFunction, 1, notAFunction.n))
            end)
        end
        expect_eq(EngineRemoveOnAgentSetupCallback(function() end), false, "never added")
        expect_eq(EngineRemoveOnAgentSetupCallback(nil), false)
        expect_eq(EngineRemoveOnAgentSetupCallback(first), true, "removes the first of two")
    )"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - errors, 2) << "no function, a table";
    std::vector<std::string> left;
    // Hooks are kept as registry references, which say nothing about the function behind them:
    // each function is pushed, called and known by the text it returns. The pop levels the stack
    // for the next one.
    for (const int reference : ScriptManager::GetAgentSetupHooks()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
        left.push_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"second", "first"}));
    EXPECT_TRUE(RunLua(R"(
        expect_eq(EngineRemoveOnAgentSetupCallback(first), true)
        expect_eq(EngineRemoveOnAgentSetupCallback(first), false, "both gone")
        expect_eq(EngineRemoveOnAgentSetupCallback(second), true)
    )"));
    EXPECT_TRUE(ScriptManager::GetAgentSetupHooks().empty());
}

// A script file's OnSetupAgent is a hook like the others; a file without one
// leaves a nil hook that removing nil never takes.
TEST_F(ScriptEngineFunctions, AScriptFilesHookCanBeRemoved) {
    TempFolder temp;
    const std::string folder = temp.Create("engine_hooks");
    ASSERT_FALSE(folder.empty());
    ScriptTest::MountedScriptFolder scripts;
    ASSERT_TRUE(scripts.Mount(folder, "<EngineHooks>/", "scripts"));
    // fileHook keeps the function under a second name, since plain.lua sets OnSetupAgent to nil
    // and the removal needs the same function value.
    scripts.WriteScript("setup.lua", "function OnSetupAgent(agent) end\nfileHook = OnSetupAgent");
    scripts.WriteScript("plain.lua", "OnSetupAgent = nil");
    ScriptManager::ReleaseAgentSetupHooks();
    ASSERT_TRUE(ScriptManager::RunScriptFile(String("setup.lua")));
    ASSERT_TRUE(ScriptManager::RunScriptFile(String("plain.lua")));
    // One hook for each file run, the second being the nil of plain.lua.
    ASSERT_EQ(ScriptManager::GetAgentSetupHooks().size(), 2u);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(EngineRemoveOnAgentSetupCallback(nil), false)
        expect_eq(EngineRemoveOnAgentSetupCallback(fileHook), true)
    )"));
    ASSERT_EQ(ScriptManager::GetAgentSetupHooks().size(), 1u);
    // LUA_REFNIL is the reference Lua gives for nil, so the entry left is the one from plain.lua.
    EXPECT_EQ(ScriptManager::GetAgentSetupHooks()[0], LUA_REFNIL);
    ScriptManager::ReleaseAgentSetupHooks();
    scripts.Unmount();
    temp.Remove();
}

TEST_F(ScriptEngineFunctions, MembersAreReadByExactOwnName) {
    Walker walker;
    // The values differ from part to part: 6 legs against 4, 2 joints against 3. A read through
    // the wrong Body gives a wrong number instead of passing by chance.
    walker.mBase.mMass = 2.5f;
    walker.mBase.mLegs = 6;
    walker.mTitle = "Scout";
    walker.mbAwake = true;
    walker.mSpare.mLegs = 4;
    walker.mBase.mFront.mJoints = 2;
    walker.mSpare.mFront.mJoints = 3;
    HoldAsGlobal("held", &walker);
    Walker loose;
    loose.mTitle = "Loose";
    // Pushed as a bare object with no record around it, unlike `held`.
    ScriptManager::PushValue(L, &loose, GetMetaClassDescription<Walker>());
    lua_setglobal(L, "loose");

    const int errors = CountReports(*mpConsole, "ScriptError");
    EXPECT_TRUE(RunLuaFile("engine/members_read.lua"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - errors, 2) << "the loose member and the text argument";
}

// A member bound inside a resource keeps the resource locked, so a flush
// never frees the object under it.
TEST_F(ScriptEngineFunctions, AMemberOfAResourceLocksIt) {
    Walker walker;
    const HandleBase held = HoldAsGlobal("held", &walker);
    // Taken after the push, so it already includes whatever the script's hold on `held` itself
    // adds; the one extra lock is the member's.
    const int32_t before = held.GetHandleObjectInfo()->GetLockCount();
    EXPECT_TRUE(RunLua("spare = MetaDescribedObjectGetMember(held, 'mSpare')"));
    EXPECT_EQ(held.GetHandleObjectInfo()->GetLockCount(), before + 1);
    // Dropping the global makes the member object garbage. Lua frees an object with a finalizer
    // only in the cycle after the one that ran it, hence two passes. The count is read after
    // Shutdown, which ends what is still bound.
    EXPECT_TRUE(RunLua("spare = nil collectgarbage() collectgarbage()"));
    ScriptManager::Shutdown();
    EXPECT_EQ(held.GetHandleObjectInfo()->GetLockCount(), before);
}

TEST_F(ScriptEngineFunctions, MembersAreWrittenInPlace) {
    Walker walker;
    walker.mTitle = "Scout";
    walker.mbAwake = true;
    HoldAsGlobal("held", &walker);
    const int errors = CountReports(*mpConsole, "ScriptError");
    EXPECT_TRUE(RunLuaFile("engine/members_write.lua"));
    // The script writes straight into the local walker, so the results are read from its C++
    // fields with no copy back.
    EXPECT_EQ(walker.mTitle, String("Ranger"));
    EXPECT_TRUE(walker.mbAwake) << "a failed conversion leaves the member";
    EXPECT_EQ(walker.mBase.mLegs, 7) << "only through the base part";
    EXPECT_EQ(walker.mSpare.mMass, 1.5f);
    // mFront lies at the same address as mSpare, so the address alone cannot tell the leg from its
    // body; the type has to.
    EXPECT_EQ(walker.mSpare.mFront.mJoints, 5) << "a first member, through its owner";
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - errors, 1) << "the table for a flag";
}

} // namespace
