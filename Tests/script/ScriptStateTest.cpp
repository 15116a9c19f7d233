/*
 * Checks a freshly made script state, the way chunks are run and reported in it, the registered
 * functions, the random generator and the memory allocator. Most tests hand Lua text to the
 * fixture's runner, which turns failed expectations into test failures, and then inspect the Lua
 * stack or the console from C++. Tests that initialise the manager again must fetch the state
 * pointer and reinstall the test functions before running more chunks. The allocator tests call
 * the allocation function directly and compare its counters with a baseline, since the open state
 * already uses memory of its own.
 */
#include "ScriptTestSupport.h"

#include "GameEngine/core/Random.h"
#include "GameEngine/script/GeneralScriptLibrary.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptInternal.h"

#include <lua.hpp>

#include <gtest/gtest-spi.h>

#include <set>
#include <string>

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;

// Answers its number argument doubled; anything else is reported.
SCRIPT_FUNCTION(StateTestDouble) {
    // Reporting a bad argument does not leave the handler, so it returns explicitly with no
    // results. The caller then sees nil and its chunk goes on.
    if (!call.IsNumberValue(1)) {
        call.ArgError(1, "number expected, got %s", call.KindName(1));
        return call.Return();
    }
    return call.ReturnNumber(call.ToNumber(1) * 2);
}

// A real function under a name a pending collection lists.
SCRIPT_FUNCTION(StateTestSeven) { return call.ReturnInteger(7); }

SCRIPT_COLLECTION(StateTest,
    SCRIPT_ENTRY(StateTestDouble),
    SCRIPT_ENTRY(StateTestSeven))

class ScriptStateTest : public ScriptTest::ScriptFixture {
protected:
    // The collection is registered before the base set-up, because making the state is what turns
    // registered collections into globals. This runs again for every test in the process, and the
    // uniqueness test below would fail if a repeat listed the collection twice.
    void SetUp() override {
        RegisterScriptCollection(GetScriptCollection_StateTest());
        ScriptFixture::SetUp();
    }
};

TEST_F(ScriptStateTest, SetUpLeavesReplacedLibraryFunctionsAndEmptyStack) {
    EXPECT_EQ(lua_gettop(L), 0);
    // Starts as a non-null value so that the null read afterwards proves lua_getallocf wrote it.
    void* userData = this;
    EXPECT_EQ(lua_getallocf(L, &userData), &ScriptManager::ScriptAllocate);
    EXPECT_EQ(userData, nullptr);
    // Setting a collector parameter answers the one it replaces.
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 100), 100);
    // The value passed equals the one expected, so the query leaves the collector's settings as
    // they were.
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 400), 400);
    EXPECT_TRUE(RunLua(R"(
        -- compatibility names behave as the functions they stand for
        local words = {}
        for w in string.gfind("one two", "%a+") do words[#words + 1] = w end
        expect_eq(#words, 2, "gfind iterates like gmatch")
        expect_eq(math.mod(7, 3), 1, "math.mod")
        local a, b = unpack({4, 5})
        expect_eq(a + b, 9, "unpack")
        expect_eq(loadstring("return 6")(), 6, "loadstring compiles like load")
        expect_eq(math.log10(100), 2, "math.log10")

        -- print and debug.traceback say nothing
        expect_eq(select("#", print("x", 1)), 0, "print returns nothing")
        expect_eq(debug.traceback("message"), "", "traceback is empty")

        -- only the engine's searcher is left
        expect_eq(type(package.searchers[1]), "function")
        expect_eq(package.searchers[2], nil)

        -- flags of a plain set-up
        expect_eq(loaded, false)
        expect_eq(sceneOpenedFromTool, false)
        expect_eq(_qbbCollectGlobals, true)
        qbSetErrorOnGlobalCreation()
        expect_eq(_qbbCollectGlobals, false)
        expect_eq(type(qbDoSystemFile), "function")
        expect_eq(type(qbAgttemptToWriteReadOnlyTable), "function")
    )", "setup.lua"));
}

TEST_F(ScriptStateTest, CompiledTextsAreSourceTextOnly) { EXPECT_TRUE(ScriptTest::RunLuaFile("state/text_only.lua")); }

TEST_F(ScriptStateTest, ScriptsGetNoShellAndNoNativeCode) { EXPECT_TRUE(ScriptTest::RunLuaFile("state/no_shell.lua")); }

// The tables below are compared by index, so their order must match the manager's enumerations.
// The size checks stop the test when an entry is added on one side only.
TEST_F(ScriptStateTest, InternedNamesAndMetaTablesAreKept) {
    const char* const fields[] = {"__ScriptObject", "x", "y", "z", "w", "r", "g", "b", "a", "code", "type",
                                  "controller", "agent", "agentName", "yaw", "pitch", "min", "max"};
    ASSERT_EQ(std::size(fields), size_t(ScriptManager::kFieldNameCount));
    for (int i = 0; i < ScriptManager::kFieldNameCount; ++i) {
        ScriptManager::PushFieldName(L, ScriptManager::FieldName(i));
        EXPECT_STREQ(lua_tostring(L, -1), fields[i]);
        lua_pop(L, 1);
    }
    const char* const metaTables[] = {"Vector3", "ScriptObjectMetaTable", "PropertySetMetaTable",
                                      "AgentMetaTable", "ContainerMetaTable", "ContainerIteratorMetaTable",
                                      "SymbolMetaTable", "GarbageCollectedScriptObjectMetaTable"};
    ASSERT_EQ(std::size(metaTables), size_t(ScriptManager::kMetaTableCount));
    // Holds the address of each table. Two names sharing one table would leave the set smaller
    // than the count checked after the loop.
    std::set<const void*> distinct;
    for (int i = 0; i < ScriptManager::kMetaTableCount; ++i) {
        // Pushes the table the manager keeps, then the one registered under the name. Raw equality
        // on the two shows that they are one table and not two with equal contents.
        ScriptManager::PushMetaTable(L, ScriptManager::MetaTable(i));
        luaL_getmetatable(L, metaTables[i]);
        EXPECT_TRUE(lua_istable(L, -1)) << metaTables[i];
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << metaTables[i];
        distinct.insert(lua_topointer(L, -1));
        if (i == ScriptManager::eMeta_Vector3) {
            EXPECT_EQ(lua_topointer(L, -1), ScriptManager::GetVector3MetaTableIdentity());
        }
        lua_settop(L, 0);
    }
    EXPECT_EQ(distinct.size(), size_t(ScriptManager::kMetaTableCount));
    ScriptManager::PushThreadTable(L);
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_EQ(lua_topointer(L, -1), ScriptManager::GetThreadTableIdentity());
    lua_settop(L, 0);
}

TEST_F(ScriptStateTest, ErrorReportsAndTheScriptGoesOn) {
    EXPECT_TRUE(RunLua(R"(
        local reached = false
        error("first", 12, "second")
        reached = true
        expect_eq(reached, true, "error does not raise")
    )", "error.lua"));
    // One call with three arguments gives two reports.
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 2);
    EXPECT_NE(mpConsole->Text().find("error: error.lua:3: first"), std::string::npos) << mpConsole->Text();
}

// The request is made once and two states follow: the first sees true, the second false, so making
// a state uses the flag up.
TEST_F(ScriptStateTest, LoadedFlagGoesToTheFirstStateAfterTheRequest) {
    ScriptManager::SetNextScript("next.lua", true);
    for (const char* expected : {"true", "false"}) {
        ASSERT_TRUE(ScriptManager::Initialize(false, false));
        L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        EXPECT_TRUE(RunLua(std::string("expect_eq(loaded, ") + expected + ")", "loaded.lua"));
    }
    // SetNextScript also stored a name. It is taken here and dropped so that a later test does not
    // find it.
    String name;
    ScriptManager::TakeNextScript(name);
}

// Unlike the loaded flag this one is set without naming a script, but it is used up the same way
// by the first state made.
TEST_F(ScriptStateTest, SceneFlagGoesToTheNextStateOnly) {
    ScriptManager::SetSceneOpenedFromTool(true);
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    L = ScriptManager::GetLuaState();
    ScriptTest::InstallTestFunctions(L);
    EXPECT_TRUE(RunLua("expect_eq(sceneOpenedFromTool, true)", "flag.lua"));
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    L = ScriptManager::GetLuaState();
    ScriptTest::InstallTestFunctions(L);
    EXPECT_TRUE(RunLua("expect_eq(sceneOpenedFromTool, false)", "flag.lua"));
}

// The runner turns a failed assert into a failure at the chunk's line, and
// the chunk goes on.
TEST_F(ScriptStateTest, RunnerReportsFailuresAtTheChunkLine) {
    // Starts true so that the false expected afterwards must have come from RunLua. The macro
    // accepts exactly one non-fatal failure containing the given text.
    bool result = true;
    EXPECT_NONFATAL_FAILURE(result = RunLua("local x = 1\nassert(x == 2, 'x is two')\n", "where.lua"),
                            "x is two");
    EXPECT_FALSE(result);
    EXPECT_NONFATAL_FAILURE(RunLua("expect_eq(1, 'one', 'mixed')", "eq.lua"), "1 (number) ~= \"one\" (string)");
    // This failure is a runtime error and not a failed assert, so the position is looked for in
    // the message itself.
    EXPECT_NONFATAL_FAILURE(RunLua("local t = nil; t.x = 1", "boom.lua"), "boom.lua:1");
    EXPECT_TRUE(RunLua("assert(true); expect_eq(nil, nil)", "ok.lua"));
}

// A chunk run as a thread may wait; an error ending it is still a failure.
TEST_F(ScriptStateTest, ThreadRunnerWaitsAndReportsErrors) {
    // False means that the chunk is still waiting. Its first assignment has already run by then,
    // and the second runs only once frames are stepped.
    EXPECT_FALSE(ScriptTest::RunLuaThread("step = 1; WaitForNextFrame(); step = 2", "wait.lua"));
    EXPECT_TRUE(RunLua("expect_eq(step, 1)", "check.lua"));
    ScriptTest::StepFrames(2);
    EXPECT_TRUE(RunLua("expect_eq(step, 2)", "check.lua"));
    EXPECT_EQ(ScriptManager::CountLiveThreads(), 0);

    // True means that the thread has ended, whether it finished or failed, so an error gives both
    // a test failure and a true result.
    bool ended = false;
    EXPECT_NONFATAL_FAILURE(ended = ScriptTest::RunLuaThread("local t = nil\nt.x = 1", "thread_error.lua"),
                            "thread_error.lua:2");
    EXPECT_TRUE(ended);
}

TEST_F(ScriptStateTest, FailureLineIsTheCallingLine) {
    testing::TestPartResultArray results;
    {
        // Failures go into the array only while this reporter lives. The block must close before
        // the expectations below, or their own failures would be caught as well.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        RunLua("local a = 1\n\nassert(false, 'third line')\nassert(true)\n", "lines.lua");
    }
    ASSERT_EQ(results.size(), 1);
    EXPECT_STREQ(results.GetTestPartResult(0).file_name(), "lines.lua");
    EXPECT_EQ(results.GetTestPartResult(0).line_number(), 3);
}

}  // namespace

// ---- Collections ------------------------------------------------------------

namespace {

TEST_F(ScriptStateTest, CollectionsBecomeGlobalsAndReportsNameTheFunction) {
    EXPECT_TRUE(RunLua(R"(
        expect_eq(StateTestDouble(4), 8)
        local alias = StateTestDouble
        expect_eq(alias("x"), nil, "a bad argument gives nothing")
        expect_eq(StateTestSeven(), 7)
        for _, name in ipairs({"find", "contains", "getn"}) do
            expect_eq(type(table[name]), "function", "table." .. name)
            expect_eq(rawget(_G, name), nil, name .. " is no global")
        end
    )", "collections.lua"));
    // Only alias("x") is a bad call, so a single report is expected.
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 1);
    // Reports carry the registered name, whatever name the caller used.
    EXPECT_NE(mpConsole->Text().find("StateTestDouble: argument 1: number expected, got string"), std::string::npos);
}

// No two collections register one name, no name hides a standard library
// global, and every registered function is in the state.
TEST_F(ScriptStateTest, EveryRegisteredNameIsUniqueAndPresent) {
    // The whole general registry, whatever the fixture registered.
    RegisterGeneralScriptFunctions();
    std::set<std::string> libraryGlobals;
    // A separate state with nothing but the standard libraries supplies the names to compare with.
    // The test's own state would not do, as it already holds the engine's functions.
    lua_State* const fresh = luaL_newstate();
    luaL_openlibs(fresh);
    lua_pushglobaltable(fresh);
    lua_pushnil(fresh);
    while (lua_next(fresh, -2)) {
        // Dropping the value leaves the key on top, where lua_next needs it. Standard globals have
        // string keys, so reading them as strings changes nothing.
        lua_pop(fresh, 1);
        libraryGlobals.insert(lua_tostring(fresh, -1));
    }
    lua_close(fresh);

    std::set<std::string> seen;
    int tableLibraryCollections = 0;
    for (const ScriptCollection* c : GetScriptCollections()) {
        if (c->mpLibraryName) {
            ++tableLibraryCollections;
            EXPECT_STREQ(c->mpLibraryName, "table");
        }
        for (size_t i = 0; i < c->mCount; ++i) {
            const ScriptFunctionReg& e = c->mpFunctions[i];
            // Table functions are recorded with a prefix, so "table.find" and a global "find"
            // would count as two different names.
            const std::string name = c->mpLibraryName ? std::string("table.") + e.mpName : e.mpName;
            EXPECT_TRUE(seen.insert(name).second) << name << " is registered twice";
            // The bare name is looked up even for table functions, so an entry of the table
            // library may not share a name with a standard global either.
            EXPECT_EQ(libraryGlobals.count(e.mpName), 0u) << name << " hides a library name";
            if (c->mpLibraryName) {
                lua_getglobal(L, c->mpLibraryName);
                lua_getfield(L, -1, e.mpName);
            } else {
                lua_getglobal(L, e.mpName);
            }
            // Comparing the C function itself shows that the global holds this registered handler
            // and was not overwritten by another function.
            EXPECT_EQ(lua_tocfunction(L, -1), e.mpHandler) << name;
            // Clears one value for a global and two for a table function, so the next index starts
            // on an empty stack.
            lua_settop(L, 0);
        }
    }
    EXPECT_EQ(tableLibraryCollections, 1) << "one collection fills the table library";
}

// ---- math.random ------------------------------------------------------------

// The generator rule written out independently: seed n gives the words
// (n, n*n, n*n*n, n*n*n*n); 0 gives the default words.
struct Xorshift {
    uint32_t x = 123456789, y = 362436069, z = 521288629, w = 88675123;
    // The products wrap at 32 bits by unsigned arithmetic. Seed 7 gives 7, 49, 343 and 2401, while
    // seed 65537 gives 65537, 131073, 196609 and 262145. Seed 0 keeps the defaults, because four
    // zero words would produce only zeros.
    explicit Xorshift(uint32_t seed) {
        if (seed != 0) {
            x = seed;
            y = seed * seed;
            z = seed * seed * seed;
            w = seed * seed * seed * seed;
        }
    }
    // With seed 1 all four words are 1: t is 1 ^ 2048 = 2049, and the new w is 1 ^ 0 ^ 2049 ^ 8 =
    // 2056. The old x must go into t before the words move down one place.
    uint32_t Next() {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

TEST_F(ScriptStateTest, MathRandomFollowsTheSeedAndRange) {
    struct Case {
        uint32_t seed;
        int m, n;   // n == 0: one argument
    };
    const Case cases[] = {
        {0, 1000, 0},      // default words
        {1, 6, 0},
        {7, -3, 3},        // negative lower bound
        {65537, 10, 20},   // n*n wraps at 32 bits
        {4000000, 5, 5},   // a one-value interval
    };
    for (const Case& c : cases) {
        Xorshift expected(c.seed);
        // Seeding and all four draws share one chunk, so no other chunk can advance the generator
        // between them.
        std::string code = "math.randomseed(" + std::to_string(c.seed) + ")\n";
        for (int draw = 0; draw < 4; ++draw) {
            const uint32_t value = expected.Next();
            // One argument maps the word to 1..m: for seed 1 and m = 6 the first word 2056 leaves
            // 4, giving 5. Two arguments map it to m..n: for -3 and 3 the span is 7, so remainders
            // 0 to 6 become -3 to 3. The remainder is widened to a signed type before a negative m
            // is added, since unsigned addition would wrap.
            const long long result = c.n == 0 ? (long long)(value % uint32_t(c.m)) + 1
                                              : c.m + (long long)(value % uint32_t(c.n - c.m + 1));
            const std::string call = c.n == 0 ? "math.random(" + std::to_string(c.m) + ")"
                                              : "math.random(" + std::to_string(c.m) + ", " + std::to_string(c.n) + ")";
            code += "expect_eq(" + call + ", " + std::to_string(result) + ", 'seed " + std::to_string(c.seed) +
                    " draw " + std::to_string(draw) + "')\n";
        }
        EXPECT_TRUE(RunLua(code, "random.lua"));
    }
}

TEST_F(ScriptStateTest, MathRandomArgumentErrors) {
    // These errors are raised and not merely reported, so pcall catches them. The pattern '.-'
    // accepts any function name in the message. For {5, 4} the second argument is blamed, whereas
    // a single argument below 1 blames the first.
    EXPECT_TRUE(RunLua(R"lua(
        local cases = {
            {{0}, "bad argument #1 to '.-' %(interval is empty%)"},
            {{-2}, "bad argument #1 to '.-' %(interval is empty%)"},
            {{5, 4}, "bad argument #2 to '.-' %(interval is empty%)"},
            {{1, 2, 3}, "wrong number of arguments"},
            {{"x"}, "bad argument #1 to '.-' %(number expected"},
        }
        for i, case in ipairs(cases) do
            local ok, message = pcall(math.random, table.unpack(case[1]))
            expect_eq(ok, false, "case " .. i)
            assert(string.find(message, case[2]) ~= nil, "case " .. i .. ": " .. tostring(message))
        end
        -- the default sequence comes back with seed 0
        math.randomseed(0)
        local first = {math.random(1000), math.random(1000), math.random(1000)}
        math.random(); math.random(3)
        math.randomseed(0)
        for i = 1, 3 do expect_eq(math.random(1000), first[i], "draw " .. i) end
    )lua", "random_errors.lua"));
}

TEST_F(ScriptStateTest, MathRandomWithoutArgumentsStaysBelowOne) {
    // The next value is 0xFFFFFFFF, which a float would round up to 1.
    ScriptInternal::GetRandom() = Random(0, 0, 0, 0xFFFFE000);
    EXPECT_TRUE(RunLua(R"(
        local r = math.random()
        assert(r < 1 and r > 0.99, tostring(r))
        for i = 1, 200 do
            local v = math.random()
            assert(v >= 0 and v < 1, tostring(v))
        end
    )", "random_unit.lua"));
}

}  // namespace

// ---- The script allocator ---------------------------------------------------

namespace {

using ScriptManager::GetMemoryStats;
using ScriptManager::ScriptAllocate;

// Writes a pattern that depends on the position: seed 3 gives 3, 10, 17 and so on, modulo 256. As
// 7 is odd the pattern repeats only after 256 bytes, so a copy shifted by less than that is
// noticed.
void Fill(void* block, size_t size, uint8_t seed) {
    for (size_t i = 0; i < size; ++i)
        static_cast<uint8_t*>(block)[i] = uint8_t(seed + i * 7);
}

// Checks a prefix written by Fill with the same seed. The size may be smaller than the one filled,
// which is how a shrunken block is tested.
bool Holds(const void* block, size_t size, uint8_t seed) {
    for (size_t i = 0; i < size; ++i) {
        if (static_cast<const uint8_t*>(block)[i] != uint8_t(seed + i * 7))
            return false;
    }
    return true;
}

TEST_F(ScriptStateTest, AllocatorPlacesBlocksBySizeAndKeepsTheirBytes) {
    struct Step {
        size_t newSize;
        bool inHeap;   // where the block lives afterwards
    };
    // One block resized through every kind of move.
    const Step steps[] = {
        {100, false},                                    // new small block: arena
        {4095, false},                                   // grows inside the arena
        {ScriptManager::kArenaBlockLimit, true},         // at the limit: heap
        {20000, true},                                   // heap to heap
        {64, false},                                     // shrinks back into the arena
    };
    // The open state has blocks of its own, so the steps below compare differences from this point
    // and not absolute counts.
    const ScriptManager::MemoryStats base = GetMemoryStats();
    void* block = nullptr;
    size_t size = LUA_TTABLE;   // what Lua passes as the old size of a new block
    for (const Step& step : steps) {
        void* const moved = ScriptAllocate(nullptr, block, size, step.newSize);
        ASSERT_NE(moved, nullptr) << step.newSize;
        if (block) {
            // Only the bytes common to both sizes have to survive: going from 20000 to 64 checks
            // 64 of them.
            EXPECT_TRUE(Holds(moved, std::min(size, step.newSize), 3)) << step.newSize;
        }
        block = moved;
        size = step.newSize;
        // The block is filled again to its full new size so that the next move has every byte to
        // preserve.
        Fill(block, size, 3);
        const ScriptManager::MemoryStats now = GetMemoryStats();
        // One block exists throughout, so the heap difference is 1 or 0. Heap bytes must equal the
        // requested size exactly, and a move from heap to heap must not count the old block as
        // well.
        EXPECT_EQ(now.mHeapBlocks - base.mHeapBlocks, step.inHeap ? 1u : 0u) << step.newSize;
        EXPECT_EQ(now.mHeapBytes - base.mHeapBytes, step.inHeap ? step.newSize : 0u) << step.newSize;
    }
    // A new size of 0 frees the block and answers null. Both counters then return to the baseline.
    EXPECT_EQ(ScriptAllocate(nullptr, block, size, 0), nullptr);
    EXPECT_EQ(GetMemoryStats().mArenaBytesInUse, base.mArenaBytesInUse);
    EXPECT_EQ(GetMemoryStats().mHeapBytes, base.mHeapBytes);
}

TEST_F(ScriptStateTest, AllocatorFailureLeavesTheOldBlock) {
    // The first number that does not fit in 32 bits. The other request used below still fits, but
    // has to be refused too.
    const size_t tooLarge = size_t(UINT32_MAX) + 1;
    for (const size_t size : {size_t(200), size_t(9000)}) {
        void* const block = ScriptAllocate(nullptr, nullptr, 0, size);
        ASSERT_NE(block, nullptr);
        Fill(block, size, 11);
        const ScriptManager::MemoryStats before = GetMemoryStats();
        for (const size_t request : {tooLarge, size_t(UINT32_MAX - 8)})
            EXPECT_EQ(ScriptAllocate(nullptr, block, size, request), nullptr) << size;
        // Lua relies on a failed resize leaving the old block valid, so its bytes and both memory
        // counters must be unchanged.
        EXPECT_TRUE(Holds(block, size, 11)) << size;
        EXPECT_EQ(GetMemoryStats().mHeapBytes, before.mHeapBytes);
        EXPECT_EQ(GetMemoryStats().mArenaBytesInUse, before.mArenaBytesInUse);
        // The returned address must be the old one, so resizing to the same size does not move the
        // block.
        EXPECT_EQ(ScriptAllocate(nullptr, block, size, size), block) << "same size keeps the block";
        ScriptAllocate(nullptr, block, size, 0);
    }
    // A new block of an old size tag equal to the new size is still made.
    void* const tagged = ScriptAllocate(nullptr, nullptr, LUA_TSTRING, LUA_TSTRING);
    EXPECT_NE(tagged, nullptr);
    ScriptAllocate(nullptr, tagged, LUA_TSTRING, 0);
}

// The arena is one block of 0x500000 bytes, kept across restarts of the
// state; which addresses it owns is the pool's rule (first byte to last,
// TlsfHeap.ContainsOnlyAddressesOfAnInitialisedRange).
TEST_F(ScriptStateTest, ArenaIsOneBlockOfFiveMebibytesKeptAcrossRestarts) {
    EXPECT_EQ(GetMemoryStats().mArenaCapacity, 0x500000u);
    // Allocated directly and not by the state, so closing the state does not free it and it is
    // still held after Initialize.
    void* const block = ScriptAllocate(nullptr, nullptr, LUA_TTABLE, 64);
    ASSERT_NE(block, nullptr);
    const uint64_t heapBlocks = GetMemoryStats().mHeapBlocks;
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    EXPECT_EQ(GetMemoryStats().mArenaCapacity, 0x500000u);
    // Still the same arena: the block goes back to it, not to the heap.
    ScriptAllocate(nullptr, block, 64, 0);
    // Had the free gone to the heap by mistake, the heap block count would have changed.
    EXPECT_EQ(GetMemoryStats().mHeapBlocks, heapBlocks);
}

TEST_F(ScriptStateTest, MemoryPressureFromHeapBytesAndArenaUse) {
    ASSERT_FALSE(ScriptManager::IsUnderMemoryPressure());
    // Heap bytes: pressure starts above 0x4FFFFF.
    const uint64_t heapBase = GetMemoryStats().mHeapBytes;
    // Fills the heap to exactly 0x4FFFFF bytes, the last value without pressure. The second block
    // then takes it over the limit, and freeing both ends the pressure.
    const size_t firstSize = size_t(0x4FFFFF - heapBase);
    void* const first = ScriptAllocate(nullptr, nullptr, 0, firstSize);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(ScriptManager::IsUnderMemoryPressure());
    void* const second = ScriptAllocate(nullptr, nullptr, 0, ScriptManager::kArenaBlockLimit);
    EXPECT_TRUE(ScriptManager::IsUnderMemoryPressure());
    ScriptAllocate(nullptr, second, ScriptManager::kArenaBlockLimit, 0);
    ScriptAllocate(nullptr, first, firstSize, 0);
    EXPECT_FALSE(ScriptManager::IsUnderMemoryPressure());

    // Arena use: pressure from 80 %; blocks that no longer fit go to the heap.
    std::vector<void*> blocks;
    // Each flag starts at the value that passes, and a single contrary reading flips it for good,
    // so the loop needs no expectation per block.
    bool pressureBelowEighty = false;
    bool pressureAtEighty = true;
    const uint64_t heapBlocks = GetMemoryStats().mHeapBlocks;
    // Blocks of 2048 bytes belong in the arena while it has room. The first one counted in the
    // heap therefore means that the arena could not take it, and the loop ends.
    while (GetMemoryStats().mHeapBlocks == heapBlocks) {
        const ScriptManager::MemoryStats stats = GetMemoryStats();
        const bool atEighty = stats.mArenaBytesInUse >= 0.8 * stats.mArenaCapacity;
        if (atEighty)
            pressureAtEighty = pressureAtEighty && ScriptManager::IsUnderMemoryPressure();
        else
            pressureBelowEighty = pressureBelowEighty || ScriptManager::IsUnderMemoryPressure();
        void* const block = ScriptAllocate(nullptr, nullptr, 0, 2048);
        ASSERT_NE(block, nullptr);
        // The last block is in the heap and is stored like the others, so the loop at the end
        // frees it too.
        blocks.push_back(block);
    }
    EXPECT_FALSE(pressureBelowEighty);
    EXPECT_TRUE(pressureAtEighty);
    // Guards against the arena giving up early: for 0x500000 bytes the division gives 2560 blocks,
    // and more than half, 1280, must have been made.
    EXPECT_GT(blocks.size(), ScriptManager::kArenaSize / 2048 / 2);
    for (void* block : blocks)
        ScriptAllocate(nullptr, block, 2048, 0);
    EXPECT_FALSE(ScriptManager::IsUnderMemoryPressure());
}

}  // namespace
