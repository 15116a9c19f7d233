/*
 * Exercises the work the script manager does on each frame: running queued calls, stepping the
 * garbage collector and switching main scripts, along with direct calls by name, by reference and
 * for input events. A typical test defines Lua functions that record what they receive, acts
 * through ScriptManager, advances with StepFrames where the work is deferred, and checks the
 * recorded globals in a second RunLua chunk. Console lines, counted by label or level, show what
 * was reported, and Counted's live total shows whether argument copies are freed. When a frame
 * replaces the Lua state, Reinstall has to run before L or the test functions are used again.
 */
#include "ScriptTestSupport.h"

#include "../support/HangGuard.h"
#include "../support/TempFolder.h"

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptThread.h"

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ScriptUpdateTest {

// A described value that counts its live copies.
struct Counted {
    // The total is shared by the whole process, so tests compare it with the value noted in SetUp
    // instead of with zero.
    static inline std::atomic<int> sLive{0};
    int32_t mValue = 0;
    Counted() { ++sLive; }
    explicit Counted(int32_t value) : mValue(value) { ++sLive; }
    // Copies must be counted here: an implicit copy constructor would leave the total alone while
    // the copy's destructor still lowered it, so one value and one copy would end at -1.
    Counted(const Counted& other) : mValue(other.mValue) { ++sLive; }
    ~Counted() { --sLive; }
};

// A described agent for input events.
struct Agent {
    int32_t mId = 0;
};

}  // namespace ScriptUpdateTest

// Both macros take fully qualified names at global scope, which is why the namespace is closed
// before them and opened again after.
ENGINE_STRUCT_TYPE_NAME(ScriptUpdateTest::Counted);
ENGINE_STRUCT_TYPE_NAME(ScriptUpdateTest::Agent);

namespace ScriptUpdateTest {

using ScriptTest::CountReports;
using ScriptTest::RunLua;
using ScriptTest::StepFrames;

template <class T>
void QueueArgument(ScriptManager::QueuedCall* call, const T& value) {
    // Passes the value's address with its description. Callers hand in temporaries such as
    // Counted(1), which die as soon as the statement ends, so the queued call has to make its own
    // copy before this returns.
    ScriptManager::QueueCallArgument(call, &value, GetMetaClassDescription<T>());
}

void QueueNamed(const char* name) { ScriptManager::QueueCall(ScriptManager::NewQueuedCall(String(name))); }

// Queues "consumer" from another thread and waits (up to the hang guard) for
// it to be queued; answers whether it was.
int QueueFromWorker(lua_State* L) {
    // The flag is shared and captured by value because a worker that gets detached outlives this
    // function; a flag on this stack would be gone when the worker writes to it.
    const auto queued = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([queued] {
        QueueNamed("consumer");
        queued->store(true);
    });
    // Polls once a millisecond until the flag is set or the deadline passes, since a plain join
    // would wait forever on a worker that is stuck in QueueCall.
    const auto deadline = HangGuardDeadline();
    while (!queued->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read once, so that the choice between join and detach and the answer given to Lua agree even
    // if the worker finishes in between. When it is true the worker has nothing left to do and the
    // join is short.
    const bool done = queued->load();
    if (done)
        worker.join();
    else
        worker.detach();   // blocked on the queue: the test fails instead of hanging
    lua_settop(L, 0);
    lua_pushboolean(L, done);
    return 1;
}

// object_of(table): the engine object of a script object, or nil.
int ObjectOf(lua_State* L) {
    const Ptr<ScriptObject> object = ScriptManager::GetScriptObject(L, 1, true);
    // Two cases end as nil: the table has no script object, or it has one whose engine object is
    // gone.
    void* const address = object ? object->GetObject() : nullptr;
    lua_settop(L, 0);
    // A light userdata holds the bare address and keeps nothing alive, so a script can store it
    // past the object's death and the test can look it up afterwards.
    if (address)
        lua_pushlightuserdata(L, address);
    else
        lua_pushnil(L);
    return 1;
}

// Fixture for the update tests. It adds a baseline for Counted, a filter for console lines, a
// direct look at Lua's collector and a way to follow the manager to a new state.
class ScriptUpdate : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        mLiveBefore = Counted::sLive.load();
    }
    void TearDown() override {
        // A stopped collector stays stopped even across a new state, so it is restarted here;
        // otherwise a test that stopped it would change the tests that run after it.
        ScriptManager::CollectGarbage(ScriptManager::eCollect_Restart);
        ScriptFixture::TearDown();
        // Compared after the base fixture is torn down, so copies freed by that step are already
        // off the total.
        EXPECT_EQ(Counted::sLive.load(), mLiveBefore) << "every argument copy is destroyed";
    }

    // Counts lines whose level and label both match; the default label picks lines printed without
    // one. Each comparison adds 0 or 1 to the count.
    int Lines(int level, const char* label = "") const {
        int count = 0;
        for (const ConsoleCapture::Line& line : mpConsole->Lines())
            count += line.mLevel == level && line.mCategory == label;
        return count;
    }
    // Asks Lua itself, so the answer can be held against the manager's own IsCollectorStopped. It
    // fetches the current state because L may still name an earlier one.
    bool CollectorRuns() const { return lua_gc(ScriptManager::GetLuaState(), LUA_GCISRUNNING, 0) != 0; }
    // The new state of a set-up made by the update gets the test functions.
    void Reinstall() {
        // L was taken from the earlier state and is stale once the update has made another, so it
        // is fetched again before the functions are installed into it.
        L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
    }

    int mLiveBefore = 0;
};

// Follows two queued calls over two frames. The first frame runs both up to Yield, and `resumed`
// is set once the second frame wakes their threads. The argument count is stored separately as n,
// while the trailing `...` fills slots 1 and up, so n is 4 for the first call and 0 for the
// second.
TEST_F(ScriptUpdate, QueuedCallsRunAsThreadsWithCopiesOfTheirArguments) {
    EXPECT_TRUE(RunLua(R"(
        calls = {}
        function record(...)
            local call = {n = select("#", ...), threaded = GetCurrentThread() ~= nil, ...}
            calls[#calls + 1] = call
            Yield()
            call.resumed = true
        end
    )", "record.lua"));
    // A call is made by name, given its arguments in the order the function will see them, and
    // then queued. After QueueCall the test leaves the pointer alone.
    ScriptManager::QueuedCall* const first = ScriptManager::NewQueuedCall(String("record"));
    {
        const String text("five");
        QueueArgument(first, int32_t(5));
        QueueArgument(first, text);
        QueueArgument(first, true);
        QueueArgument(first, 2.5f);
    }   // the call holds copies, not the originals
    ScriptManager::QueueCall(first);
    QueueNamed("record");
    EXPECT_EQ(ScriptInternal::GetQueuedCallCount(), 2u);
    StepFrames(1);
    EXPECT_EQ(ScriptInternal::GetQueuedCallCount(), 0u);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(#calls, 2, "both ran, in order")
        local first = calls[1]
        expect_eq(first.n, 4)
        expect_eq(first[1], 5); expect_eq(first[2], "five"); expect_eq(first[3], true); expect_eq(first[4], 2.5)
        expect_eq(calls[2].n, 0)
        assert(first.threaded, "a queued call runs as a script thread")
    )", "record_check.lua"));
    // Both threads are still suspended in Yield after the first frame; this one lets them run to
    // their end.
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(calls[1].resumed, true); expect_eq(calls[2].resumed, true)",
                       "record_resumed.lua"));
}

// Queues three names that lead to no function, with two counted arguments each, and checks that
// the copies are freed although nothing was called.
TEST_F(ScriptUpdate, QueuedCallsThatCannotRunFreeTheirArguments) {
    EXPECT_TRUE(RunLua("not_a_function = 3; ran = 0; function counted() ran = ran + 1 end", "globals.lua"));
    struct Case {
        const char* mName;
        int mReports;
    };
    // An unset global, a global holding a number, and an empty name. The first two are reported
    // and the empty one is dropped silently.
    const Case cases[] = {{"missing", 1}, {"not_a_function", 1}, {"", 0}};
    for (const Case& c : cases) {
        ScriptManager::QueuedCall* const call = ScriptManager::NewQueuedCall(String(c.mName));
        QueueArgument(call, Counted(1));
        QueueArgument(call, Counted(2));
        ScriptManager::QueueCall(call);
    }
    // The temporaries passed to QueueArgument are already dead, so what remains alive are the
    // queued copies: 3 calls with 2 arguments each make 6.
    EXPECT_EQ(Counted::sLive.load(), mLiveBefore + 6);
    StepFrames(1);
    EXPECT_EQ(Counted::sLive.load(), mLiveBefore);
    // One report for the unset global, one for the number and none for the empty name: 1 + 1 + 0 =
    // 2.
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 2) << mpConsole->Text();
    EXPECT_NE(mpConsole->Text().find("missing"), std::string::npos) << "the report names the function";

    // cleared calls never run and free their copies too
    ScriptManager::QueuedCall* const call = ScriptManager::NewQueuedCall(String("counted"));
    QueueArgument(call, Counted(3));
    ScriptManager::QueueCall(call);
    // This name does hold a function, so `ran` staying 0 after the next frame is due to the
    // clearing. The copy is freed right away, without waiting for a frame.
    ScriptManager::ClearQueuedCalls();
    EXPECT_EQ(Counted::sLive.load(), mLiveBefore);
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(ran, 0)", "cleared.lua"));
}

// The script keeps the table it was given after the call has ended. During the call the table is
// bound to the queued copy; once the copy is destroyed the table remains, but it leads to no
// engine object.
TEST_F(ScriptUpdate, AnObjectArgumentKeptByTheScriptOutlivesItsCopy) {
    lua_register(L, "object_of", &ObjectOf);
    EXPECT_TRUE(RunLua(R"(
        function keep(object)
            kept = object
            during = object_of(object)
        end
    )", "keep.lua"));
    ScriptManager::QueuedCall* const call = ScriptManager::NewQueuedCall(String("keep"));
    QueueArgument(call, Counted(7));
    ScriptManager::QueueCall(call);
    StepFrames(1);
    EXPECT_EQ(Counted::sLive.load(), mLiveBefore);
    // the copy is gone: the table the script kept names no object
    EXPECT_TRUE(RunLua(R"(
        assert(during ~= nil, "bound to the copy during the call")
        expect_eq(object_of(kept), nil)
    )", "kept.lua"));
    // `during` still holds the address of the destroyed copy. It serves purely as a lookup key
    // here: a binding left behind could later be matched to an unrelated object allocated at the
    // same place.
    lua_getglobal(L, "during");
    EXPECT_FALSE(ScriptObject::Find(lua_touserdata(L, -1))) << "the freed address is unbound";
    lua_settop(L, 0);
}

// The producer runs inside the update and waits there until another thread has queued a call. If
// the queue stayed locked while queued functions run, worker and update would wait for each other
// until the deadline, and the producer's assert would fail.
TEST_F(ScriptUpdate, QueueingDuringTheRunOfQueuedCallsDoesNotWait) {
    lua_register(L, "queue_from_worker", &QueueFromWorker);
    EXPECT_TRUE(RunLua(R"(
        consumed = 0
        function producer() assert(queue_from_worker(), "queueing waited for the run"); produced = true end
        function consumer() consumed = consumed + 1 end
    )", "producer.lua"));
    QueueNamed("producer");
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(produced, true); expect_eq(consumed, 0, 'queued during the run: next pass')",
                       "produced.lua"));
    // The consumer was queued during the pass and was not taken into it, so one call is left for
    // the next frame.
    EXPECT_EQ(ScriptInternal::GetQueuedCallCount(), 1u);
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(consumed, 1)", "consumed.lua"));
}

// Four threads queue 50 calls each while this thread steps frames, so the queue is filled and
// drained at the same time. Each call adds 1: a lost call would leave the total below 200 and a
// repeated one would push it above.
TEST_F(ScriptUpdate, CallsQueuedFromManyThreadsAllRunOnce) {
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 50;
    EXPECT_TRUE(RunLua("total = 0; function add(n) total = total + n end", "add.lua"));
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&done] {
            for (int i = 0; i < kCallsEach; ++i) {
                ScriptManager::QueuedCall* const call = ScriptManager::NewQueuedCall(String("add"));
                QueueArgument(call, int32_t(1));
                ScriptManager::QueueCall(call);
            }
            // Raised after the thread's last QueueCall, so when the count reaches kThreads every
            // call has been queued, though not necessarily run.
            ++done;
        });
    }
    while (done.load() < kThreads)
        StepFrames(1);
    for (std::thread& worker : workers)
        worker.join();
    // Calls that arrived after the last pass had begun may still be waiting, so one more frame
    // runs them before the total is checked.
    StepFrames(1);
    EXPECT_TRUE(RunLua("expect_eq(total, " + std::to_string(kThreads * kCallsEach) + ")", "total.lua"));
}

// `inherited` can be reached by ordinary Lua code through the __index of _G, yet it must be
// treated like a missing name, because the lookups read the globals table raw.
TEST_F(ScriptUpdate, CallsByNameReadRawGlobals) {
    EXPECT_TRUE(RunLua(R"(
        number = 5
        function plain() in_thread = GetCurrentThread() ~= nil end
        setmetatable(_G, {__index = function(t, k) if k == "inherited" then return plain end end})
    )", "globals.lua"));
    struct Case {
        const char* mName;
        bool mFunction;
    };
    const Case cases[] = {{"plain", true}, {"number", false}, {"missing", false}, {"inherited", false}};
    for (const Case& c : cases) {
        const String name(c.mName);
        EXPECT_EQ(ScriptManager::HasGlobalFunction(name), c.mFunction) << c.mName;
        // Cleared after HasGlobalFunction, so the reports counted below come from
        // PushGlobalFunction alone.
        mpConsole->Clear();
        // Starts at -1 to show that a failed push leaves the caller's index untouched. On success
        // it becomes 1, the function's slot on a stack that was empty.
        int index = -1;
        EXPECT_EQ(ScriptManager::PushGlobalFunction(L, name, &index), c.mFunction) << c.mName;
        EXPECT_EQ(lua_gettop(L), c.mFunction ? 1 : 0) << "nothing stays pushed for a failure";
        EXPECT_EQ(index, c.mFunction ? 1 : -1);
        EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), c.mFunction ? 0 : 1) << c.mName;
        lua_settop(L, 0);
    }

    // references: none for nil; a value that is no function is still held
    EXPECT_EQ(ScriptManager::ReferenceFunction(String("missing")), 0);
    mpConsole->Clear();
    const int numberRef = ScriptManager::ReferenceFunction(String("number"));
    // The number is held in spite of its type. The reference is an index into Lua's registry, so
    // reading that slot gives back 5, and the complaint goes out under "ScriptOutput" instead of
    // "ScriptError".
    EXPECT_NE(numberRef, 0);
    EXPECT_EQ(CountReports(*mpConsole, "ScriptOutput"), 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, numberRef);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_settop(L, 0);
    ScriptManager::ReleaseReference(numberRef);

    // in a thread or as a plain call
    ScriptManager::CallGlobalInThread(String("plain"));
    // No frame is stepped between the call and this check: a thread started by CallGlobalInThread
    // runs at once, up to its first wait or its end.
    EXPECT_TRUE(RunLua("expect_eq(in_thread, true)", "in_thread.lua"));
    ScriptManager::CallGlobal(String("plain"));
    EXPECT_TRUE(RunLua("expect_eq(in_thread, false)", "plain.lua"));
    EXPECT_EQ(lua_gettop(L), 0);
}

// Makes calls through registry references, plain and threaded, with one text or two. `fail`
// indexes a nil value, which raises a Lua error both as a plain call and inside a thread.
TEST_F(ScriptUpdate, CallsByReferenceHandTheirTextsOver) {
    EXPECT_TRUE(RunLua(R"(
        got = {}
        function take(...) got[#got + 1] = {threaded = GetCurrentThread() ~= nil, ...} end
        function fail(text) local t = nil; return t.x end
    )", "take.lua"));
    const int take = ScriptManager::ReferenceFunction(String("take"));
    const int fail = ScriptManager::ReferenceFunction(String("fail"));
    ScriptManager::CallRef(take, String("plain"));
    ScriptManager::CallRefInThread(take, String("one"));
    ScriptManager::CallRefInThread2(take, String("a"), String("b"));
    ScriptManager::CallRef(fail, String("x"));
    ScriptManager::CallRefInThread(fail, String("y"));
    // The two failing calls must not leave their error values on the stack.
    EXPECT_EQ(lua_gettop(L), 0) << "errors are dropped with the call";
    // For the first two calls e[3] is nil, so the comparison also proves that no second text was
    // handed over.
    EXPECT_TRUE(RunLua(R"(
        local expected = {{false, "plain"}, {true, "one"}, {true, "a", "b"}}
        expect_eq(#got, #expected)
        for i, e in ipairs(expected) do
            expect_eq(got[i].threaded, e[1], "call " .. i)
            expect_eq(got[i][1], e[2]); expect_eq(got[i][2], e[3])
        end
    )", "take_check.lua"));
    mpConsole->Clear();
    // A reference that leads to no function gives one report, and the stack stays as it was.
    ScriptManager::CallRef(-5, String("nothing"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 1) << "a reference to no function";
    EXPECT_EQ(lua_gettop(L), 0);
    ScriptManager::ReleaseReference(take);
    ScriptManager::ReleaseReference(fail);
}

// The engine's two other calls: a global with one text (a name that is no
// function is reported), and a reference started as a thread without
// arguments (one that holds no function is passed over silently).
TEST_F(ScriptUpdate, OneTextCallsAndArgumentlessThreadsFromTheEngine) {
    EXPECT_TRUE(RunLua(R"(
        got = {}
        function take(...) got[#got + 1] = {threaded = GetCurrentThread() ~= nil, count = select("#", ...), ...} end
        number = 5
    )", "take.lua"));
    const int take = ScriptManager::ReferenceFunction(String("take"));
    const int number = ScriptManager::ReferenceFunction(String("number"));
    mpConsole->Clear();
    // Runs `take` as a plain call with one argument and fills got[1]. The next call names a
    // number, so it is reported and adds nothing to `got`.
    ScriptManager::CallGlobal(String("take"), String("french.langdb"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 0);
    ScriptManager::CallGlobal(String("number"), String("x"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 1) << "no function by that name";
    mpConsole->Clear();
    // The function starts as a thread without arguments and fills got[2]. The held number and the
    // negative index both answer false, and the console stays empty, unlike CallRef with a bad
    // reference.
    EXPECT_TRUE(ScriptManager::TryCallRefInThread(take));
    EXPECT_FALSE(ScriptManager::TryCallRefInThread(number));
    EXPECT_FALSE(ScriptManager::TryCallRefInThread(-1));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(#got, 2)
        expect_eq(got[1].threaded, false); expect_eq(got[1].count, 1); expect_eq(got[1][1], "french.langdb")
        expect_eq(got[2].threaded, true); expect_eq(got[2].count, 0)
    )", "take_check.lua"));
    ScriptManager::ReleaseReference(take);
    ScriptManager::ReleaseReference(number);
}

// A global tried as a thread with described values: nothing happens, and
// nothing is reported, when the name holds no function.
TEST_F(ScriptUpdate, GlobalsTriedAsThreadsWithDescribedArguments) {
    EXPECT_TRUE(RunLua(R"(
        got = {}
        function take(...) got[#got + 1] = {threaded = GetCurrentThread() ~= nil, count = select("#", ...), ...} end
        number = 5
    )", "take.lua"));
    const int32_t seven = 7;
    const String text("x");
    // Each argument is given as an address and a description, and the description decides what it
    // becomes in Lua: 7 arrives as a number and "x" as a string.
    MetaClassDescription* const integer = GetMetaClassDescription<int32_t>();
    mpConsole->Clear();
    EXPECT_TRUE(ScriptManager::TryCallGlobalInThread(String("take"),
                                                     {{&seven, integer}, {&text, GetMetaClassDescription<String>()}}));
    EXPECT_TRUE(ScriptManager::TryCallGlobalInThread(String("take"), {}));
    EXPECT_FALSE(ScriptManager::TryCallGlobalInThread(String("number"), {{&seven, integer}}));
    // False tells the caller that the name holds no function, whether it is unset or holds a
    // number; there is no report to go by.
    EXPECT_FALSE(ScriptManager::TryCallGlobalInThread(String("missing"), {}));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(RunLua(R"(
        expect_eq(#got, 2)
        expect_eq(got[1].threaded, true); expect_eq(got[1].count, 2); expect_eq(got[1][1], 7); expect_eq(got[1][2], "x")
        expect_eq(got[2].threaded, true); expect_eq(got[2].count, 0)
    )", "take_check.lua"));
}

// Sends events to a referenced function and to a method of a Lua object, then checks the table
// built for each event. The numbers fill code, type, x, y and controller in that order, so the
// first call gives code 3, type 1, x 0.5, y 0.25 and controller 2.
TEST_F(ScriptUpdate, InputEventsCarryTheirFieldsAndTheAgent) {
    // Static because the agent gets bound to a script table and is not unbound in this test; a
    // local would die before the fixture is torn down.
    static Agent agent{4};
    // Every agent is Mira.
    struct Agents final : ScriptTest::NoAgents {
        // Makes the manager treat agent pointers as the test's own Agent, which matches the object
        // that is really passed below.
        MetaClassDescription* GetAgentDescription() override { return GetMetaClassDescription<Agent>(); }
        String GetAgentName(::Agent*) override { return String("Mira"); }
    } agents;
    // Declared after `agents` and so destroyed before it, while the service object it was given
    // still exists.
    const ScopedService<ScriptAgentService> installed(agents);
    EXPECT_TRUE(RunLua(R"(
        events = {}
        function on_input(event) events[#events + 1] = event; event.threaded = GetCurrentThread() ~= nil end
        local Handler = {}
        Handler.__index = Handler
        function Handler:on_key(event) self.seen = event end
        handler = setmetatable({}, Handler)
    )", "input.lua"));
    const int function = ScriptManager::ReferenceFunction(String("on_input"));
    lua_getglobal(L, "handler");
    // luaL_ref pops the handler, so the stack is empty again and the later check for a top of 0
    // holds.
    const int object = luaL_ref(L, LUA_REGISTRYINDEX);

    ScriptManager::CallInputFunction(function, 3, 1, 0.5f, 0.25f, 2, nullptr);
    // The address is not that of a real ::Agent. The cast works because the installed service
    // describes it as the test's Agent and gives the name without reading the pointer. Sending the
    // same agent twice shows that both events share one table.
    ScriptManager::CallInputFunction(function, 4, 0, 0.0f, 1.0f, 0, reinterpret_cast<::Agent*>(&agent));
    ScriptManager::CallInputFunction(function, 5, 0, 0.0f, 1.0f, 0, reinterpret_cast<::Agent*>(&agent));
    // `handler` is an empty table, so on_key is found through its metatable's __index. The handler
    // itself is passed as self, which is how `seen` ends up on it.
    ScriptManager::CallInputMethod(function, 6, 2, 1.0f, 0.0f, 1, nullptr, object, String("on_key"));
    mpConsole->Clear();
    ScriptManager::CallInputMethod(function, 7, 2, 1.0f, 0.0f, 1, nullptr, object, String("no_such_method"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 1);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(RunLua(R"(
        local e = events[1]
        local fields = {code = 3, type = 1, x = 0.5, y = 0.25, controller = 2, agentName = "", threaded = true}
        for k, v in pairs(fields) do expect_eq(e[k], v, k) end
        expect_eq(e.agent, nil, "no agent")

        expect_eq(events[2].agentName, "Mira")
        expect_eq(type(events[2].agent), "table")
        assert(rawequal(events[2].agent, events[3].agent), "one agent, one table")

        expect_eq(handler.seen.code, 6, "the method got the table and the event")
    )", "input_check.lua"));
    ScriptManager::ReleaseReference(function);
    ScriptManager::ReleaseReference(object);
}

TEST_F(ScriptUpdate, CollectorModes) {
    // pressure: more than 5 MiB in blocks of the engine heap
    EXPECT_TRUE(RunLua("hold = {}; for i = 1, 700 do hold[i] = string.rep('x', 8192) .. i end", "pressure.lua"));
    // 700 strings of at least 8192 bytes come to 5,734,400 or more, above the 5,242,880 bytes of 5
    // MiB. `hold` keeps them reachable, so none of the collections below can end the pressure
    // before it is cleared.
    ASSERT_TRUE(ScriptManager::IsUnderMemoryPressure());
    struct Step {
        int32_t mMode;
        bool mStoppedAfter;
        int mPressureLines;   // level-1 reports of one pressure step: 4
        bool mFullStatus;     // a full collection's level-2 status, no line
    };
    // The rows depend on their order, as each starts from the collector state the one before left.
    // While it is stopped, Step and Full do nothing and StepWhileStopped still works; after
    // Restart, Step and Full take effect again.
    const Step steps[] = {
        {ScriptManager::eCollect_Stop, true, 0, false},
        {ScriptManager::eCollect_Step, true, 0, false},
        {ScriptManager::eCollect_Full, true, 0, false},
        {ScriptManager::eCollect_StepWhileStopped, true, 4, false},
        {ScriptManager::eCollect_Restart, false, 0, false},
        {ScriptManager::eCollect_Step, false, 4, false},
        {ScriptManager::eCollect_Full, false, 0, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mMode);
        // Pressure steps are limited by time, so without this reset a row could come out silent
        // merely because it follows the one before too closely.
        ScriptInternal::ResetCollectorClock();
        mpConsole->Clear();
        // Puts the status level back to 0, so a level of 2 afterwards was set by this row's
        // collection.
        ConsoleBase::GetConsole()->SetStatus(0, nullptr);
        ScriptManager::CollectGarbage(step.mMode);
        EXPECT_EQ(ScriptManager::IsCollectorStopped(), step.mStoppedAfter);
        EXPECT_EQ(CollectorRuns(), !step.mStoppedAfter);
        EXPECT_EQ(Lines(1), step.mPressureLines) << mpConsole->Text();
        EXPECT_EQ(Lines(2), 0) << mpConsole->Text();
        EXPECT_EQ(ConsoleBase::GetConsole()->GetLevel() == 2, step.mFullStatus);
    }

    // one pressure step per third of a second
    ScriptInternal::ResetCollectorClock();
    mpConsole->Clear();
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Step);
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Step);
    // The second step falls within the same third of a second and is skipped, so there are 4 lines
    // instead of 8.
    EXPECT_EQ(Lines(1), 4);

    // the update steps only a running collector
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Stop);
    // With the clock reset a step is due, so the silence of the next frame comes from the stopped
    // collector and not from the time limit. The step is still due after the restart, and the
    // frame that follows prints its 4 lines.
    ScriptInternal::ResetCollectorClock();
    mpConsole->Clear();
    StepFrames(1);
    EXPECT_EQ(Lines(1), 0);
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Restart);
    StepFrames(1);
    EXPECT_EQ(Lines(1), 4);

    EXPECT_TRUE(RunLua("hold = nil", "release.lua"));
    // Clearing `hold` merely makes the strings garbage; the full collection frees them and thereby
    // ends the pressure.
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Full);
    EXPECT_FALSE(ScriptManager::IsUnderMemoryPressure());
}

// Stops the collector, shuts the state down and lets a frame make a new one. The stop has to carry
// over, so the manager must apply it to the fresh state.
TEST_F(ScriptUpdate, TheStoppedCollectorStaysStoppedInTheNextState) {
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Stop);
    ScriptManager::Shutdown();
    StepFrames(1);
    ASSERT_TRUE(ScriptManager::IsInitialized()) << "the update makes a state when there is none";
    EXPECT_FALSE(CollectorRuns());
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Restart);
    EXPECT_TRUE(CollectorRuns());
    // L still names the state that was shut down, so it is renewed before the fixture goes on to
    // its teardown.
    Reinstall();
}

// Main scripts as enciphered files in a folder under "<>".
class MainScriptRequests : public ScriptUpdate {
protected:
    void SetUp() override {
        ScriptUpdate::SetUp();
        const std::string& folder = mTemp.Create("main_scripts");
        ASSERT_FALSE(folder.empty());
        // A fatal check in SetUp makes the test body be skipped, so no case runs without its
        // folder.
        ASSERT_TRUE(mScripts.Mount(folder, "<MainScripts>/", "main"));
    }
    void TearDown() override {
        // The base fixture is torn down first, while the scripts' folder is still mounted.
        ScriptUpdate::TearDown();
        mScripts.Unmount();
    }

    // The script reports its name through the replaced `error`.
    void WriteMainScript(const std::string& name) const {
        // For first.lua this writes error('main script first.lua loaded=' .. tostring(loaded)).
        // The name lands inside single quotes, so it must not contain one.
        mScripts.WriteScript(name, "error('main script " + name + " loaded=' .. tostring(loaded))");
    }
    // Counts lines that contain the text, so "main script second.lua" matches with either value of
    // `loaded`, while a longer text can pin the value down.
    int Runs(const std::string& text) const {
        int count = 0;
        for (const ConsoleCapture::Line& line : mpConsole->Lines())
            count += line.mText.find(text) != std::string::npos;
        return count;
    }

    // Declared before mScripts, so the folder object is destroyed after the mount that uses it.
    TempFolder mTemp;
    ScriptTest::MountedScriptFolder mScripts;
};

TEST_F(MainScriptRequests, OnlyTheLastRequestOfAFrameRunsOnce) {
    WriteMainScript("first.lua");
    WriteMainScript("second.lua");
    // Leaves a sleeping thread and a global in the current state; both must be gone once the new
    // script has its own state.
    EXPECT_TRUE(RunLua("ThreadStart(function() Sleep(100) end); old_global = 1", "old.lua"));
    ScriptManager::SetNextScript(String("first.lua"), false);
    // Replaces the request made just before, in the same frame. Its second argument shows up in
    // the new state as the global `loaded`.
    ScriptManager::SetNextScript(String("second.lua"), true);
    StepFrames(1);
    Reinstall();
    EXPECT_EQ(Runs("main script first.lua"), 0) << mpConsole->Text();
    EXPECT_EQ(Runs("main script second.lua loaded=true"), 1) << mpConsole->Text();
    EXPECT_EQ(ScriptThread::GetCount(), 0u) << "the old state's threads went with it";
    EXPECT_TRUE(RunLua("expect_eq(old_global, nil, 'a fresh state')", "fresh.lua"));
    StepFrames(2);
    EXPECT_EQ(Runs("main script second.lua"), 1) << "a request runs once";
}

// The reload service runs once per reload, while the old scripts' state is
// still there; frames without a request do not call it.
TEST_F(MainScriptRequests, TheReloadServiceRunsBeforeTheOldStateGoes) {
    struct Recorder final : ScriptReloadService {
        void BeforeScriptReload() override {
            lua_State* const L = ScriptManager::GetLuaState();
            bool old = false;
            if (L) {
                lua_getglobal(L, "old_global");
                old = lua_toboolean(L, -1) != 0;
                lua_pop(L, 1);
            }
            // Every call adds one entry, false when there is no state or the global is unset. The
            // length therefore counts the calls, and the values tell whether the old state was
            // still there.
            mSawOldState.push_back(old);
        }
        std::vector<bool> mSawOldState;
    } recorder;
    ScopedService<ScriptReloadService> installed(recorder);
    WriteMainScript("first.lua");
    EXPECT_TRUE(RunLua("old_global = true", "old.lua"));
    StepFrames(1);
    EXPECT_TRUE(recorder.mSawOldState.empty());
    ScriptManager::SetNextScript(String("first.lua"), false);
    StepFrames(1);
    Reinstall();
    StepFrames(2);
    // A single true means one call, made while old_global could still be read; the idle frame
    // before and the two extra frames after added nothing.
    EXPECT_EQ(std::vector<bool>{true}, recorder.mSawOldState);
    EXPECT_EQ(Runs("main script first.lua"), 1) << mpConsole->Text();
}

}  // namespace ScriptUpdateTest
