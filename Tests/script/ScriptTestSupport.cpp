/*
 * Runs Lua test code on the engine's script state and turns what goes wrong in it into gtest
 * failures. RunLua and RunLuaThread clear a shared failure flag, load the chunk and run it; the
 * check functions registered as Lua globals record a failure at the calling line, set that flag
 * and let the chunk go on. The fixture builds the handle registry, the services and the script
 * state before a test and takes them down after it. Two helper classes feed the engine data: one
 * holds objects in handle records, the other mounts a folder and refreshes the directories after
 * each write.
 */
#include "ScriptTestSupport.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/script/GeneralScriptLibrary.h"
#include "GameEngine/script/ScriptThread.h"
#include "../support/JoinedText.h"

#include <lua.hpp>

#include <cstring>
#include <fstream>
#include <sstream>

namespace ScriptTest {

namespace {

// Set by a failed assert or expect_eq of the chunk being run.
bool gChunkFailed = false;

// A failure at the file and line of the Lua code that called the test
// function.
void FailAtCaller(lua_State* L, const std::string& message) {
    gChunkFailed = true;
    // Level 0 is the running C function itself, so level 1 is the Lua code that called it. The
    // flag is set before this lookup, so the chunk counts as failed even when no caller is found.
    lua_Debug frame;
    if (lua_getstack(L, 1, &frame) && lua_getinfo(L, "Sl", &frame)) {
        // Lua marks a source that is a file name with a leading '@', which LoadChunk adds and
        // which is cut off here. Other chunks, such as the text of expect_answers, show Lua's
        // shortened form of their source, so there the message has to tell which row failed.
        const char* const file = frame.source[0] == '@' ? frame.source + 1 : frame.short_src;
        ADD_FAILURE_AT(file, frame.currentline) << message;
    } else {
        ADD_FAILURE() << message;
    }
}

// The index must be absolute: luaL_tolstring pushes the text, which would shift a negative index
// before lua_type reads it. Strings are quoted and the type is added, so the number 1 gives 1
// (number) and the string gives "1" (string).
std::string Describe(lua_State* L, int index) {
    size_t length = 0;
    const char* const text = luaL_tolstring(L, index, &length);
    const std::string value(text, length);
    std::string description = lua_type(L, index) == LUA_TSTRING ? TestText::Joined("\"", value, "\"") : value;
    // The text was copied above, because Lua may free it once it is off the stack.
    lua_pop(L, 1);
    return description + " (" + luaL_typename(L, index) + ")";
}

// An absent or nil message reads as null and adds nothing, so callers can append the result
// without a test of their own.
std::string OptionalMessage(lua_State* L, int index) {
    const char* const text = lua_tostring(L, index);
    return text ? std::string(": ") + text : std::string();
}

// Takes the place of Lua's own assert but returns no values and does not stop the chunk. Code such
// as `local x = assert(f())` therefore gets nil here, and lines after a failed assert still run.
int TestAssert(lua_State* L) {
    if (!lua_toboolean(L, 1))
        FailAtCaller(L, "assert failed" + OptionalMessage(L, 2));
    lua_settop(L, 0);
    return 0;
}

int TestExpectEq(lua_State* L) {
    // Pads missing arguments with nil, so the message always has index 3 and an omitted value
    // compares as nil. lua_compare converts nothing: 1 and "1" differ, while an __eq metamethod is
    // honoured.
    lua_settop(L, 3);
    if (!lua_compare(L, 1, 2, LUA_OPEQ))
        FailAtCaller(L, "expect_eq: " + Describe(L, 1) + " ~= " + Describe(L, 2) + OptionalMessage(L, 3));
    lua_settop(L, 0);
    return 0;
}

// expect_near(a, b, tolerance [, message])
int TestExpectNear(lua_State* L) {
    lua_settop(L, 4);
    const double a = lua_tonumber(L, 1);
    const double b = lua_tonumber(L, 2);
    const double tolerance = lua_tonumber(L, 3);
    // The test is written as a negated "within", because comparisons with NaN are false and a NaN
    // must fail. For 1.0 and 1.05 with tolerance 0.1 the differences are -0.05 and 0.05, both at
    // most 0.1, so it passes. A missing tolerance reads as 0 and demands equality.
    if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2) || !(a - b <= tolerance && b - a <= tolerance))
        FailAtCaller(L, "expect_near: " + Describe(L, 1) + " is not within " + Describe(L, 3) + " of " +
                            Describe(L, 2) + OptionalMessage(L, 4));
    lua_settop(L, 0);
    return 0;
}

// expect_error(function, text [, message]): the call raises a Lua error whose
// message holds the text.
int TestExpectError(lua_State* L) {
    lua_settop(L, 3);
    // Calls a copy, since lua_pcall takes the function off the stack; the text stays at index 2
    // and the message at index 3 for the report.
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 0, 0, 0) == LUA_OK) {
        FailAtCaller(L, "expect_error: no error" + OptionalMessage(L, 3));
    } else {
        const char* const error = lua_tostring(L, -1);
        const char* const text = lua_tostring(L, 2);
        // Without a text any error will do. The search is for a plain substring, not a Lua
        // pattern, so dots and brackets in the expected text need no escape.
        if (text && (!error || !std::strstr(error, text)))
            FailAtCaller(L, std::string("expect_error: \"") + (error ? error : "(not a string)") +
                                "\" does not hold \"" + text + "\"" + OptionalMessage(L, 3));
    }
    lua_settop(L, 0);
    return 0;
}

// The console lines under one label written while a function runs.
struct ReportListener {
    std::string mLabel;
    std::vector<std::string> mLines;
    static void Listen(const TextBuffer::Line& line, void* user) {
        ReportListener* const self = static_cast<ReportListener*>(user);
        // The console hands over lines of all labels; those without a category are skipped before
        // the comparison, which would otherwise read a null pointer.
        if (line.category && self->mLabel == line.category)
            self->mLines.push_back(line.GetText());
    }
};

// Runs the function at `functionIndex` (errors fail the test) and answers
// the lines it reported under `label`.
std::vector<std::string> ReportsDuring(lua_State* L, const char* label, int functionIndex) {
    // The console keeps a pointer to this local object while the function runs, so it must be
    // removed before the return. The protected call below makes sure of that: a Lua error comes
    // back here instead of jumping past the removal. The function cannot yield, since lua_pcall
    // does not let a yield pass.
    ReportListener listener{label ? label : "", {}};
    ConsoleBase* const console = ConsoleBase::GetConsole();
    if (console)
        console->AddListener(&ReportListener::Listen, &listener);
    lua_pushvalue(L, functionIndex);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        FailAtCaller(L, std::string("Lua error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
        lua_pop(L, 1);
    }
    // The same pair of function and user pointer that was added names the listener to remove.
    if (console)
        console->RemoveListener(&ReportListener::Listen, &listener);
    return listener.mLines;
}

// expect_report(label, text, function [, message]): the call reports at
// least one line under the label holding the text.
int TestExpectReport(lua_State* L) {
    lua_settop(L, 4);
    const char* const label = lua_tostring(L, 1);
    // A missing text becomes the empty string, which every line contains, so then any report under
    // the label satisfies the check.
    const std::string text = lua_tostring(L, 2) ? lua_tostring(L, 2) : "";
    const std::vector<std::string> lines = ReportsDuring(L, label, 3);
    bool found = false;
    for (const std::string& line : lines)
        found = found || line.find(text) != std::string::npos;
    if (!found) {
        // Lists the lines that did come, so a changed wording can be told from a report that never
        // happened.
        std::string seen;
        for (const std::string& line : lines)
            seen += "\n  " + line;
        FailAtCaller(L, std::string("expect_report: no ") + (label ? label : "") + " line holds \"" + text +
                            "\"" + OptionalMessage(L, 4) + (seen.empty() ? " (none reported)" : seen));
    }
    lua_settop(L, 0);
    return 0;
}

// expect_no_report(label, function [, message]): the call reports nothing
// under the label.
int TestExpectNoReport(lua_State* L) {
    // The function sits at index 2 here, not 3 as in expect_report, because there is no text to
    // look for.
    lua_settop(L, 3);
    const char* const label = lua_tostring(L, 1);
    const std::vector<std::string> lines = ReportsDuring(L, label, 2);
    if (!lines.empty())
        FailAtCaller(L, std::string("expect_no_report: ") + (label ? label : "") + " \"" + lines.front() + "\"" +
                            OptionalMessage(L, 3));
    lua_settop(L, 0);
    return 0;
}

// Called by kThreadBody after its pcall has caught the error. The frames that raised it are gone
// by then, so no caller is looked up; the file and line stand in the error message itself when Lua
// added them.
int TestThreadError(lua_State* L) {
    const char* const message = lua_tostring(L, 1);
    gChunkFailed = true;
    ADD_FAILURE() << "Lua error in a script thread: " << (message ? message : "(not a string)");
    lua_settop(L, 0);
    return 0;
}

// The chunk arrives as the argument of this wrapper. Lua's own pcall lets a yield pass through, so
// the chunk can sleep and still be protected after it resumes; a lua_pcall from C could not do
// that.
constexpr const char* kThreadBody =
    "local chunk = ...\n"
    "local ok, message = pcall(chunk)\n"
    "if not ok then __test_thread_error(message) end\n";

// Message handler for lua_pcall. Lua runs it before the stack unwinds, which is the last moment
// the traceback can still show the failing calls; level 1 leaves out the handler itself.
int AddTraceback(lua_State* L) {
    const char* const message = lua_tostring(L, 1);
    luaL_traceback(L, L, message ? message : "(error object is not a string)", 1);
    return 1;
}

// Loads the chunk; a compile error is a test failure.
bool LoadChunk(lua_State* L, const std::string& code, const std::string& chunkName) {
    // The '@' makes Lua treat the name as a file, so error messages and FailAtCaller give it as it
    // stands. On success the compiled function is left on top of the stack; on failure the stack
    // is as before.
    const std::string name = "@" + chunkName;
    if (luaL_loadbuffer(L, code.data(), code.size(), name.c_str()) == LUA_OK)
        return true;
    ADD_FAILURE() << "Lua chunk does not compile: " << lua_tostring(L, -1);
    lua_pop(L, 1);
    return false;
}

// The engine's state, ready for a new chunk; null (a failure) without one.
lua_State* BeginChunk(const std::string& chunkName) {
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L)
        ADD_FAILURE() << "no script state to run " << chunkName;
    // Cleared for each run, so a failed check of an earlier chunk does not make this one answer
    // false.
    gChunkFailed = false;
    return L;
}

}  // namespace

void RegisterSymbolMaker(lua_State* L, const char* name) {
    // A lambda without captures converts to a lua_CFunction, so nothing but the name can differ
    // between registrations. The symbol is read before the stack is cleared of the argument it
    // comes from.
    lua_register(L, name, [](lua_State* state) {
        const Symbol symbol = ScriptManager::GetSymbol(state, 1);
        lua_settop(state, 0);
        ScriptManager::PushSymbol(state, symbol);
        return 1;
    });
}

// expect_answers(cases): each row {name, {arguments}, {results}} calls the
// global function and compares every result; `n` in the results counts nils.
constexpr const char* kExpectAnswers =
    "function expect_answers(cases)\n"
    "    for _, case in ipairs(cases) do\n"
    "        local name, args, expected = case[1], case[2], case[3]\n"
    "        expect_no_report('ScriptError', function()\n"
    "            local results = table.pack(_G[name](table.unpack(args)))\n"
    "            local count = expected.n or #expected\n"
    "            expect_eq(results.n, count, name .. ' result count')\n"
    "            for i = 1, count do\n"
    "                expect_eq(results[i], expected[i], name .. ' result ' .. i)\n"
    "            end\n"
    "        end, name)\n"
    "    end\n"
    "end\n";

namespace {

// lua_dump may deliver the chunk in several pieces, so they are appended; a result other than 0
// would stop the dump.
int WriteDumpPiece(lua_State*, const void* piece, size_t size, void* data) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(piece), size);
    return 0;
}

// DumpedChunk(text): the binary chunk of the compiled text, made with the C
// API (string.dump refuses scripts); nil when the text does not compile.
int DumpedChunk(lua_State* L) {
    size_t length = 0;
    const char* const text = luaL_checklstring(L, 1, &length);
    // Mode "t" accepts source text only. On failure no results are returned, so the caller sees
    // nil and the error message is dropped with the stack.
    if (luaL_loadbufferx(L, text, length, "=dumped", "t") != LUA_OK)
        return 0;
    std::string chunk;
    lua_dump(L, &WriteDumpPiece, &chunk);
    // Pushed with its length, since a binary chunk holds zero bytes that would cut off a C string.
    lua_pushlstring(L, chunk.data(), chunk.size());
    return 1;
}

}  // namespace

void InstallTestFunctions(lua_State* L) {
    if (!L)
        return;
    lua_register(L, "DumpedChunk", &DumpedChunk);
    lua_register(L, "assert", &TestAssert);
    lua_register(L, "expect_eq", &TestExpectEq);
    lua_register(L, "expect_near", &TestExpectNear);
    lua_register(L, "expect_error", &TestExpectError);
    lua_register(L, "expect_report", &TestExpectReport);
    lua_register(L, "expect_no_report", &TestExpectNoReport);
    lua_register(L, "__test_thread_error", &TestThreadError);
    // The helper looks up expect_eq and expect_no_report as globals when it is called, so it works
    // with whatever is registered under those names at that time.
    if (luaL_dostring(L, kExpectAnswers) != LUA_OK) {
        ADD_FAILURE() << "expect_answers: " << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
}

bool RunLua(const std::string& code, const std::string& chunkName) {
    lua_State* const L = BeginChunk(chunkName);
    if (!L)
        return false;
    // The handler goes to base + 1 and the chunk above it; setting the top back to base at each
    // exit leaves the caller's values untouched.
    const int base = lua_gettop(L);
    lua_pushcfunction(L, &AddTraceback);
    if (!LoadChunk(L, code, chunkName)) {
        lua_settop(L, base);
        return false;
    }
    const bool ran = lua_pcall(L, 0, 0, base + 1) == LUA_OK;
    if (!ran)
        ADD_FAILURE() << "Lua error: " << lua_tostring(L, -1);
    lua_settop(L, base);
    // Both parts are needed: a failed check does not stop the chunk, so lua_pcall can succeed
    // although the flag was set.
    return ran && !gChunkFailed;
}

bool RunLuaFile(const std::string& relativePath) {
    // Appended, not concatenated: GCC 12 at -O2 warns (array-bounds) on
    // `std::string(literal) + "/" + ...` for some lengths of the literal.
    std::string path = ENGINE_SCRIPT_TEST_LUA;
    path += '/';
    path += relativePath;
    // Binary mode passes the bytes to Lua unchanged, and the full path becomes the chunk name, so
    // failures point at the real file.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return false;
    }
    std::ostringstream code;
    code << file.rdbuf();
    return RunLua(code.str(), path);
}

bool RunLuaThread(const std::string& code, const std::string& chunkName) {
    lua_State* const L = BeginChunk(chunkName);
    if (!L)
        return false;
    // The wrapper lies at base + 1 and the chunk at base + 2, so StartThread gets the wrapper as
    // the function and the chunk as its argument.
    const int base = lua_gettop(L);
    // The chunk runs inside a protected call, so an error that ends the
    // thread becomes a test failure instead of vanishing with the thread.
    if (luaL_loadstring(L, kThreadBody) != LUA_OK || !LoadChunk(L, code, chunkName)) {
        lua_settop(L, base);
        return false;
    }
    ScriptThread* const thread = ScriptManager::StartThread(L, base + 1, 0);
    lua_settop(L, base);
    if (!thread) {
        ADD_FAILURE() << "no script thread for " << chunkName;
        return false;
    }
    const WeakPtr<ScriptThread> started(thread);
    // A thread that waits answers false and goes on in StepFrames. Unlike RunLua, the result says
    // nothing about failed checks; those show up as gtest failures.
    return !started || started->HasEnded();
}

void StepFrames(int frames, float secondsPerFrame) {
    for (int i = 0; i < frames; ++i) {
        // Time moves before the scripts update, so a thread resumed in this pass already reads the
        // new frame and elapsed time. Tests count on it when they expect the first step to be
        // start + 1.
        FrameTimer::UpdateWithElapsed(secondsPerFrame);
        ScriptManager::Update();
        FrameTimer::EndFrame();
    }
}

int CountReports(const ConsoleCapture& capture, const char* label) {
    return capture.CountCategory(label);
}

void ScriptFixture::SetUp() {
    Thread::Initialize();
    ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
    InstallHandleServices();
    HandleObjectInfoRegistry::CreateNullRecord();
    // Made before the script services and the script state, so that reports during their set-up
    // can be captured too.
    mpConsole = std::make_unique<ConsoleCapture>();
    FrameTimer::Reset();
    RegisterGeneralScriptFunctions();
    InstallScriptServices();
    // An ASSERT leaves this function only; a derived SetUp that calls it still goes on, with L
    // possibly null.
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    L = ScriptManager::GetLuaState();
    InstallTestFunctions(L);
}

void ScriptFixture::TearDown() {
    // The script state goes first, while the services and the handle registry it may use are still
    // in place. L would point into the closed state, so it is cleared, and the console goes last
    // to catch reports from the shutdown. A test may call TearDown and SetUp again in its body.
    ScriptManager::Shutdown();
    L = nullptr;
    RemoveScriptServices();
    HandleObjectInfoRegistry::DestroyNullRecord();
    HandleObjectInfoRegistry::Shutdown();
    RemoveHandleServices();
    mpConsole.reset();
}

HandleBase HeldObjects::Hold(const char* name, void* object, MetaClassDescription* type) {
    HandleBase handle;
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress::ConstructFromString(String(name)), object, type);
    // The kept handle lets Release find the record later. The object stays the caller's.
    mRecords.push_back(handle);
    return handle;
}

void HeldObjects::Release() {
    // The pointers are cleared before the handles are dropped, so no record is left pointing at an
    // object the test is about to destroy.
    for (HandleBase& record : mRecords)
        record.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
    mRecords.clear();
}

bool MountedScriptFolder::Mount(const std::string& folder, const char* locationName, const char* childName,
                                int32_t priority) {
    // Mounting twice replaces the first mount. The flag is set before the location is created, so
    // a Mount that fails half way is still cleaned up by Unmount.
    Unmount();
    mFolder = folder;
    CreateMasterLocation();
    mbMounted = true;
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol(locationName), String(folder.c_str()), false);
    return location && GetMasterLocation()->AddChild(Symbol(childName), priority, location.Get());
}

void MountedScriptFolder::Unmount() {
    if (!mbMounted)
        return;
    mbMounted = false;
    DestroyAllLocations();
    ResourceDirectory::ClearRegistry();
    ClearMasterLocation();
}

void MountedScriptFolder::WriteFileAt(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closed before the refresh, so that the bytes are written out when the directories are read
    // again. An existing file is replaced, and an empty vector makes an empty file.
    out.close();
    ResourceDirectory::RefreshAll();
}

void MountedScriptFolder::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    WriteFileAt(mFolder + name, bytes);
}

void MountedScriptFolder::WriteScript(const std::string& name, const std::string& source) const {
    WriteFile(name, ScriptManager::EncipherScript(reinterpret_cast<const uint8_t*>(source.data()), source.size()));
}

}  // namespace ScriptTest
