// The engine-control script functions, called from Lua as a game calls them,
// and the engine's calls back into scripts.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/services/ApplicationServices.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/ServicesScriptLibrary.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/CacheUnloadRing.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptServices.h"
#include "Platform/window/Message.h"
#include "Platform/window/Window.h"

#include <lua.hpp>

#include <string>
#include <vector>

// Cached resources of simulated size for the memory reclaims: heap blocks
// and graphics blocks, each giving its bytes back when destroyed.
namespace EngineControlTest {
// The shared ledger of the memory test: ReclaimMeters reports from it, ReclaimBlock's destructor
// takes its bytes off it and counts itself, and the test sets it back before each case.
struct ReclaimMemory {
    uint64_t mHeapInUse = 0;
    GraphicsMemoryInfo mGraphics;
    int32_t mHeapDestroyed = 0;
    int32_t mGraphicsDestroyed = 0;
};
ReclaimMemory gReclaim;

// A 64 MB heap and a graphics device as gReclaim says.
class ReclaimMeters final : public EngineObjectCacheMeters, public ObjectCacheRenderService {
public:
    // A case puts about 3.2 MiB of heap blocks under this 64 MiB budget, so the heap is well
    // within it when the script call runs.
    uint64_t GetHeapBudget() override { return uint64_t(64) << 20; }
    uint64_t GetHeapBytesInUse() override { return gReclaim.mHeapInUse; }
    GraphicsMemoryInfo GetGraphicsMemoryInfo() override { return gReclaim.mGraphics; }
    // The two release calls do nothing, so bytes come back through ReclaimBlock's destructor
    // alone.
    void ReleaseUnusedRenderResources(uint32_t) override {}
    void FlushDeferredRenderReleases() override {}
};

// A block carries its size in one of the two fields and leaves the other zero. The test adds the
// same size to gReclaim when it creates the block; without that the subtraction would wrap the
// unsigned heap total below zero.
struct ReclaimBlock {
    uint64_t mHeapBytes = 0;
    uint64_t mGraphicsBytes = 0;
    ~ReclaimBlock() {
        gReclaim.mHeapInUse -= mHeapBytes;
        gReclaim.mGraphics.mInUse -= mGraphicsBytes;
        // Both counters are int32_t, so the conditional yields the member itself and the increment
        // lands in it. The graphics size decides: a block with mGraphicsBytes at zero counts as a
        // heap block.
        ++(mGraphicsBytes ? gReclaim.mGraphicsDestroyed : gReclaim.mHeapDestroyed);
    }
    static void BuildMetaClassDescription(MetaClassDescription& description) { description.mpExt = "rblock"; }
};

// Adds no data, so fields and destructor are those of the base; what sets it apart is the graphics
// flag and the size operation in its description.
struct ReclaimTexture : ReclaimBlock {
    // The size goes out through an int32_t, which holds the 1,114,112 bytes used here; a size of 2
    // GiB or more would not fit.
    static int32_t GraphicsSize(void* object, MetaClassDescription*, MetaMemberDescription*, void* out) {
        *static_cast<int32_t*>(out) = int32_t(static_cast<ReclaimTexture*>(object)->mGraphicsBytes);
        return eMetaOp_Succeed;
    }
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        description.mpExt = "rtex";
        description.mFlags |= kMetaFlagGraphicsResource;
        // Static, because the description is handed the address and the operation has to outlast
        // this call.
        static MetaOperationDescription size;
        size = {eMetaOpRenderIntegerQuery, &GraphicsSize, nullptr};
        description.InstallOperation(&size);
    }
};
}  // namespace EngineControlTest
// These stand at global scope with qualified names, which is why the namespace is closed before
// them and opened again after.
ENGINE_STRUCT_TYPE_NAME(EngineControlTest::ReclaimBlock);
ENGINE_STRUCT_TYPE_NAME(EngineControlTest::ReclaimTexture);

namespace EngineControlTest {

// The process values and the message queue outlast a test, so both are put back on either side of
// it: after the base fixture's set-up and before its tear-down.
class EngineControl : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterServicesScriptFunctions();
        ScriptFixture::SetUp();
        ui::MessageQueue::Clear();
        ResetProcessValues();
    }

    // A suspend callback can be a Lua function, so it is released here while the base fixture has
    // yet to tear down.
    void TearDown() override {
        ResetProcessValues();
        ui::MessageQueue::Clear();
        ScriptFixture::TearDown();
    }

    // The process values outlive every test: back to a first start.
    static void ResetProcessValues() {
        // With true the new kind replaces the old one but leaves the user bits alone, so the loop
        // has to clear those eight one by one.
        EngineProcess::SetResetKind(EngineProcess::kResetKindFirstStart, true);
        for (int32_t bit = 0; bit < 8; ++bit)
            EngineProcess::SetResetUserBit(bit, false);
        EngineProcess::ClearRestartRequest();
        EngineProcess::ReleaseSuspendCallback();
        EngineProcess::SetShutdownCallback(String());
        EngineProcess::SetDoPostUpdateScriptCall(false);
        EngineProcess::SetCommandText(nullptr);
        EngineProcess::SetNewGameRequested(false);
        EngineProcess::SetGameFailed(false);
    }

};

TEST_F(EngineControl, ResetKeepsTheUserBitsAndReportsTheRestart) {
    ASSERT_TRUE(ScriptTest::RunLuaFile("control/reset.lua"));
    EXPECT_TRUE(EngineProcess::IsRestarting());
    // 0x820 is the restart kind 0x20 plus user bit 3, which is 0x100 << 3 = 0x800.
    EXPECT_EQ(EngineProcess::GetResetCode(), 0x820u);

    // Replacing the kind makes the word 0x840, yet the script reads 3: GetResetCode gives scripts
    // a small number for the kind and leaves the user bits out.
    EngineProcess::SetResetKind(0x40, true);
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetResetCode(), 3)"));
}

// The script's checks run after the call, so EngineQuit does not stop the script: it posts a
// message and returns.
TEST_F(EngineControl, EngineQuitReturnsItsArgumentsAndPostsExitCodeOne) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local a, b = EngineQuit(5, "five")
        expect_eq(a, 5)
        expect_eq(b, "five")
    )"));
    ui::Message message;
    ASSERT_TRUE(ui::MessageQueue::Peek(message, true));
    EXPECT_EQ(message.mId, ui::MessageId::Quit);
    EXPECT_EQ(message.mWParam, 1u);
    // Peek with true takes the message out, so an empty queue here shows that one quit was posted,
    // not two.
    EXPECT_FALSE(ui::MessageQueue::Peek(message, true));
}

// "--new-game" on the command line, as the game's boot script reads it.
TEST_F(EngineControl, TheGameReadsWhetherANewGameWasRequested) {
    for (const bool bRequested : {false, true}) {
        EngineProcess::SetNewGameRequested(bRequested);
        EXPECT_TRUE(ScriptTest::RunLua(std::string("expect_eq(IsNewGameRequested(), ") + (bRequested ? "true" : "false") +
                                       ")"));
    }
}

// A game that stops on an error ends its run as failed, with or without a
// line saying why; EngineQuit ends it as a success.
TEST_F(EngineControl, EngineQuitWithErrorFailsTheGame) {
    const struct {
        const char* mCall;
        const char* mLine;   // null: no line
        bool mbFailed;
    } cases[] = {
        {"EngineQuitWithError('the lamp went out')", "the lamp went out\n", true},
        {"EngineQuitWithError()", nullptr, true},
        {"EngineQuitWithError(nil)", nullptr, true},
        {"EngineQuit()", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCall);
        // The flag is process-wide, so without this the EngineQuit row could inherit the failure
        // of the rows before it.
        EngineProcess::SetGameFailed(false);
        // The whole console text is compared below, so the line of an earlier row has to go first.
        mpConsole->Clear();
        ASSERT_TRUE(ScriptTest::RunLua(std::string("expect_eq(select('#', ") + c.mCall + "), 0)"));
        EXPECT_EQ(EngineProcess::HasGameFailed(), c.mbFailed);
        EXPECT_EQ(mpConsole->Text(), c.mLine ? c.mLine : "");
        EXPECT_FALSE(EngineProcess::IsRestarting());
    }
}

// Registration is by name and the second name replaces the first. argument_count starts at -1, so
// a 0 proves both that SecondShutdown ran and that it was given nothing.
TEST_F(EngineControl, OnlyTheLastShutdownCallbackIsCalledWithoutArgumentsThenForgotten) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        calls_first, calls_second, argument_count = 0, 0, -1
        function FirstShutdown() calls_first = calls_first + 1 end
        function SecondShutdown(...) calls_second = calls_second + 1; argument_count = select('#', ...) end
        RegisterShutdownCallback("FirstShutdown")
        RegisterShutdownCallback("SecondShutdown")
    )"));
    const int top = lua_gettop(L);
    EngineProcess::CallShutdownCallback();
    // The first call used the registration up; if it had stayed, calls_second would be 2.
    EngineProcess::CallShutdownCallback();
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(calls_first, 0)
        expect_eq(calls_second, 1)
        expect_eq(argument_count, 0)
    )"));
}

// A callback that is no function is dropped silently.
TEST_F(EngineControl, AShutdownCallbackThatIsNoFunctionIsNotCalled) {
    // The global exists but holds the number 4, so this tries the type of the value and not a
    // failed lookup.
    ASSERT_TRUE(ScriptTest::RunLua("not_a_function = 4; RegisterShutdownCallback('not_a_function')"));
    const int top = lua_gettop(L);
    EngineProcess::CallShutdownCallback();
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(ScriptTest::CountReports(*mpConsole, "ScriptError"), 0) << mpConsole->Text();
}

TEST_F(EngineControl, SuspendCallbackTakesAFunctionOrAGlobalName) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        paused_by_function, paused_by_name = nil, nil
        function OnSuspendByName(paused) paused_by_name = paused end
        not_a_function = 4
    )"));
    struct Case {
        const char* mpRegistration;
        const char* mpGlobal;  // set by the callback; null: nothing is called
    };
    // The rows run in order on one registration. The last two follow a working callback, so they
    // also show that registering something unusable drops the earlier one: OnSuspendByName must
    // not be called again.
    const Case cases[] = {
        {"RegisterSuspendCallback(function(paused) paused_by_function = paused end)", "paused_by_function"},
        {"RegisterSuspendCallback('OnSuspendByName')", "paused_by_name"},
        {"RegisterSuspendCallback('not_a_function')", nullptr},
        {"RegisterSuspendCallback('MissingGlobal')", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpRegistration);
        // Both globals go back to 0 first, so a true left by an earlier row cannot pass for a
        // call.
        ASSERT_TRUE(ScriptTest::RunLua(std::string("paused_by_function, paused_by_name = 0, 0\n") +
                                       c.mpRegistration));
        const int top = lua_gettop(L);
        EngineProcess::CallSuspendCallback(true);
        EXPECT_EQ(lua_gettop(L), top);
        std::string checks;
        // Both globals are checked in each row, so a call to the wrong function shows up. The
        // first row expects paused_by_function to be true and paused_by_name to be 0.
        for (const char* global : {"paused_by_function", "paused_by_name"}) {
            const bool bCalled = c.mpGlobal && std::string(global) == c.mpGlobal;
            checks += std::string("expect_eq(") + global + ", " + (bCalled ? "true" : "0") + ", '" + global + "')\n";
        }
        EXPECT_TRUE(ScriptTest::RunLua(checks));
    }
}

// Three refusals are tried: a reference to the number 12, an empty reference, and a null Lua
// state. None may leave anything on the stack.
TEST_F(EngineControl, CallWithBoolRefusesAValueThatIsNotAFunction) {
    lua_pushinteger(L, 12);
    LuaRegistryRef number;
    number.Set(L, -1);
    lua_pop(L, 1);
    const bool value = true;
    const int top = lua_gettop(L);
    EXPECT_FALSE(LuaRegistryRef::CallWithBool(L, number, &value));
    EXPECT_FALSE(LuaRegistryRef::CallWithBool(L, LuaRegistryRef(), &value));
    EXPECT_FALSE(LuaRegistryRef::CallWithBool(nullptr, number, &value));
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(EngineControl, PostUpdateFlagFollowsTheScript) {
    // The flag follows Lua's idea of truth, where nil and false are false but 0 is true, unlike in
    // C++. The expected values alternate, so each call has to change what the one before it left.
    const struct {
        const char* mpCall;
        bool mbExpected;
    } cases[] = {
        {"SetDoPostUpdateScriptCall(true)", true},
        {"SetDoPostUpdateScriptCall(nil)", false},
        {"SetDoPostUpdateScriptCall(0)", true},
        {"SetDoPostUpdateScriptCall(false)", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ScriptTest::RunLua(c.mpCall));
        EXPECT_EQ(EngineProcess::IsPostUpdateScriptCallEnabled(), c.mbExpected) << c.mpCall;
    }
}

TEST_F(EngineControl, PreferencesReachScripts) {
    ASSERT_TRUE(ScriptTest::RunLua("expect_eq(GetPreferences(), nil, 'no preferences yet')"));
    // The cache is created before the preferences and shut down after their release; keep the two
    // nested this way.
    ObjectCacheManager cache;
    CreatePreferences();
    ASSERT_NE(GetPreferences(), nullptr);
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local prefs = GetPreferences()
        assert(prefs ~= nil, "the preferences' script object")
        local a, b = UpdateUsagePrefs("kept", 2)
        expect_eq(a, "kept")
        expect_eq(b, 2)
    )"));
    // Starts at -1, so a lookup that reported success without writing a time would still fail the
    // check below.
    float seconds = -1.0f;
    EXPECT_TRUE(GetPreferences()->GetKeyValue<float>(Symbol("Usage Session Execution Time"), seconds));
    EXPECT_GE(seconds, 0.0f);
    ReleasePreferences();
    cache.Shutdown();
}

TEST_F(EngineControl, ApplicationServiceAnswersForTheEngine) {
    InstallApplicationServices();
    ScriptApplicationService* const application = Service<ScriptApplicationService>::Get();
    ASSERT_NE(application, nullptr);
    // SetUp has cleared the command text, so the first answer is no. Setting a text turns it to
    // yes without installing the service again, so the answer is not fixed at installation.
    EXPECT_FALSE(application->IsStartedWithCommandLine());
    EngineProcess::SetCommandText("LoadScript start.lua");
    EXPECT_TRUE(application->IsStartedWithCommandLine());
    EXPECT_EQ(application->GetProjectProperties(), nullptr) << "no project.prop anywhere";
    RemoveApplicationServices();
    EXPECT_FALSE(Service<ScriptApplicationService>::IsInstalled());
}

TEST_F(EngineControl, GarbageCollectRunsAFullCycleAndGivesArgumentsBack) {
    // A weak key with no other reference goes at a full collection. The automatic collector is
    // stopped around the call, so it cannot be what removed the key.
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local weak = setmetatable({}, {__mode = "k"})
        weak[{}] = true
        collectgarbage("stop")
        local a, b = GarbageCollect("kept", 3)
        collectgarbage("restart")
        expect_eq(a, "kept")
        expect_eq(b, 3)
        expect_eq(next(weak), nil, "the unreachable key is collected")
    )"));
}

TEST_F(EngineControl, ConsoleVerbosityTakesTheTruncatedLevel) {
    ConsoleBase* const console = ConsoleBase::GetConsole();
    ASSERT_NE(console, nullptr);
    const int32_t old = console->GetVerbosity();
    // The fraction is cut toward zero: -1.5 gives -1, where rounding down would give -2. A string
    // that reads as a number is converted; 'loud' and a missing argument give 0.
    const struct {
        const char* mpArgument;
        int32_t mExpected;
    } cases[] = {{"3", 3}, {"2.9", 2}, {"-1.5", -1}, {"'4'", 4}, {"'loud'", 0}, {"", 0}};
    for (const auto& c : cases) {
        // No row expects 77, so a call that left the verbosity alone is noticed, also in the rows
        // that expect 0.
        console->SetVerbosity(77);
        ASSERT_TRUE(ScriptTest::RunLua(std::string("ConsoleSetVerbosity(") + c.mpArgument + ")"));
        EXPECT_EQ(console->GetVerbosity(), c.mExpected) << c.mpArgument;
    }
    console->SetVerbosity(old);
}

// Shift (0x10), Ctrl (0x11) and D held together; any one missing is no chord.
TEST_F(EngineControl, DeveloperKeyNeedsShiftCtrlAndD) {
    const struct {
        std::vector<int32_t> mHeld;
        bool mbExpected;
    } cases[] = {
        {{0x10, 0x11, 'D'}, true}, {{0x10, 0x11}, false}, {{0x11, 'D'}, false},
        {{0x10, 'D'}, false}, {{}, false}, {{0x10, 0x11, 'E'}, false},
    };
    for (const auto& c : cases) {
        // Injected keys stay held until a reset; D from the first row would otherwise complete the
        // chord in the second.
        ui::Pointer::Reset();
        for (const int32_t key : c.mHeld)
            ui::Pointer::InjectKey(key, true);
        ASSERT_TRUE(ScriptTest::RunLua(std::string("expect_eq(DeveloperKeyPressed(), ") +
                                       (c.mbExpected ? "true" : "false") + ")"));
    }
    ui::Pointer::Reset();
}

// The test reads the messages from the queue itself, so the window has nothing to do with them.
intptr_t IgnoreMessages(void*, const ui::Message&) { return 0; }

// The press and release reach the window under the pointer, at its client
// point; with no window there nothing is posted.
TEST_F(EngineControl, MouseClickPressesAndReleasesWhereThePointerIs) {
    // The window starts at x 100 and y 50, so the screen point (130, 90) is the client point (130
    // - 100, 90 - 50) = (30, 40). The point (20, 20) lies outside it.
    ui::Window* const window = ui::Window::Create({100, 50, 500, 350}, false, 0, &IgnoreMessages, nullptr);
    ASSERT_NE(window, nullptr);
    window->Show(1);
    const struct {
        ui::Point mPointer;
        bool mbPosted;
    } cases[] = {{{130, 90}, true}, {{20, 20}, false}};
    for (const auto& c : cases) {
        // The first message peeked must be the press, so anything left from showing the window or
        // from the row before has to go.
        ui::MessageQueue::Clear();
        ui::Pointer::SetCursorPosition(c.mPointer);
        ASSERT_TRUE(ScriptTest::RunLua("local a = MouseClick('kept'); expect_eq(a, 'kept')"));
        ui::Message message;
        if (!c.mbPosted) {
            EXPECT_FALSE(ui::MessageQueue::Peek(message, true));
            continue;
        }
        for (const ui::MessageId id : {ui::MessageId::LeftButtonDown, ui::MessageId::LeftButtonUp}) {
            ASSERT_TRUE(ui::MessageQueue::Peek(message, true));
            EXPECT_EQ(message.mId, id);
            EXPECT_EQ(message.mpWindow, window);
            EXPECT_EQ(ui::GetParamX(message.mLParam), 30);
            EXPECT_EQ(ui::GetParamY(message.mLParam), 40);
        }
        EXPECT_FALSE(ui::MessageQueue::Peek(message, true));
    }
    ui::Window::Destroy(window);
    ui::MessageQueue::Clear();
    ui::Pointer::Reset();
}

// Three heap blocks and three graphics blocks of a little more than 1 MiB
// each, on a device with memory of its own; each row a call and how many of
// each it unloads. The heap reclaim may unload resources of any type: its
// rows do not count the graphics blocks (-1).
TEST_F(EngineControl, MemoryReclaimsFreeWholeMegabytesOfTheirKind) {
    // 1,048,576 + 65,536 = 1,114,112 bytes, so one block covers 1 MiB and two cover 2 MiB
    // (2,228,224 against 2,097,152). An untruncated 2.9 MiB would be about 3,040,870 bytes and
    // cost a third block, so the row expecting 2 shows that the amount is truncated first.
    constexpr uint64_t kBlockBytes = (1u << 20) + (64u << 10);
    const struct {
        const char* mpCall;
        int32_t mHeapFreed;
        int32_t mGraphicsFreed;
    } cases[] = {
        {"MemoryReclaimHeap(1)", 1, -1},
        {"MemoryReclaimHeap(2.9)", 2, -1},
        {"MemoryReclaimHeap('2')", 2, -1},
        {"MemoryReclaimHeap(0)", 0, 0},
        {"MemoryReclaimHeap(-3)", 0, 0},
        {"MemoryReclaimHeap('much')", 0, 0},
        {"MemoryReclaimHeap()", 0, 0},
        {"MemoryReclaimVram(1)", 0, 1},
        {"MemoryReclaimVram(2)", 0, 2},
        {"MemoryReclaimVram(0)", 0, 0},
        {"MemoryReclaimVram(-1)", 0, 0},
        {"MemoryReclaimVram({})", 0, 0},
    };
    // One object serves as both services. It is declared before the two scoped installations and
    // so is destroyed after them.
    ReclaimMeters meters;
    const ScopedService<ObjectCacheMeters> installedMeters(meters);
    const ScopedService<ObjectCacheRenderService> installedDevice(meters);
    InstallHandleMetaOperationDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCall);
        // Has to come after the previous row's cache is deleted: a block destroyed later would
        // subtract its bytes from the fresh zeros.
        gReclaim = ReclaimMemory();
        gReclaim.mGraphics.mTotal = uint64_t(16) << 20;
        ObjectCacheManager* const cache = new ObjectCacheManager();
        // The handles are held through the reclaim, so the counts show that a resource is unloaded
        // even while a handle to it exists.
        std::vector<HandleBase> handles;
        for (int32_t i = 0; i < 6; ++i) {
            const bool bGraphics = i >= 3;
            MetaClassDescription* const type = bGraphics ? GetMetaClassDescription<ReclaimTexture>()
                                                         : GetMetaClassDescription<ReclaimBlock>();
            // One cast serves both types, since ReclaimTexture adds no data to its single base.
            auto* const block = static_cast<ReclaimBlock*>(type->New());
            (bGraphics ? block->mGraphicsBytes : block->mHeapBytes) = kBlockBytes;
            (bGraphics ? gReclaim.mGraphics.mInUse : gReclaim.mHeapInUse) += kBlockBytes;
            const std::string name = "block" + std::to_string(i) + (bGraphics ? ".rtex" : ".rblock");
            handles.push_back(cache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol(name.c_str())), block,
                                                     type));
            ASSERT_NE(handles.back().GetHandleObjectInfo(), nullptr);
            // The handle's info gets the same size as the block and gReclaim, so they agree on
            // what an unload gives back.
            handles.back().GetHandleObjectInfo()->SetObjectSize(kBlockBytes);
        }
        ASSERT_TRUE(ScriptTest::RunLua(std::string("expect_eq(select('#', ") + c.mpCall + "), 0, 'no results')"));
        EXPECT_EQ(gReclaim.mHeapDestroyed, c.mHeapFreed);
        if (c.mGraphicsFreed >= 0) {
            EXPECT_EQ(gReclaim.mGraphicsDestroyed, c.mGraphicsFreed);
        }
        // The counts are read before this point, as blocks destroyed along with the cache would be
        // counted too.
        handles.clear();
        cache->Shutdown();
        delete cache;
    }
}

}  // namespace EngineControlTest
