#include "ScriptTestSupport.h"

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/ScriptFuzzInputs.h"
#include "../resources/ArchiveWriter.h"
#include "../support/TempFolder.h"

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/ResourceLocation_QBArchive.h"

#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace ScriptLoadingTest {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Encipher(const Bytes& bytes) { return ScriptManager::EncipherScript(bytes.data(), bytes.size()); }
Bytes Encipher(const std::string& text) { return Encipher(BytesOf(text)); }

int WriteChunk(lua_State*, const void* data, size_t size, void* out) {
    const uint8_t* const bytes = static_cast<const uint8_t*>(data);
    static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + size);
    return 0;
}

// The plain Lua binary chunk of `source`.
Bytes CompileToBinary(lua_State* L, const std::string& source) {
    Bytes chunk;
    if (luaL_loadstring(L, source.c_str()) == LUA_OK)
        lua_dump(L, &WriteChunk, &chunk);
    lua_pop(L, 1);
    return chunk;
}

// The error text Lua itself gives for `source`, without its "name:line: ".
std::string LuaSyntaxMessage(lua_State* L, const std::string& source, int line) {
    luaL_loadbuffer(L, source.data(), source.size(), "=x");
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    const std::string prefix = "x:" + std::to_string(line) + ": ";
    return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : "<" + message + ">";
}

// Script files in a temporary folder mounted under "<>".
class ScriptLoading : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // The mounted folder lies inside the temporary one, which holds a
        // script of its own that no name may reach.
        mOuterFolder = mTemp.Create("script_loading");
        ASSERT_FALSE(mOuterFolder.empty());
        mFolder = mOuterFolder + "game/";
        ASSERT_TRUE(std::filesystem::create_directory(mFolder));
        ScriptTest::MountedScriptFolder::WriteFileAt(mOuterFolder + "outside.lua", Encipher("return 'outside'"));
        ASSERT_TRUE(mScripts.Mount(mFolder, "<ScriptLoading>/", "scripts"));
    }

    void TearDown() override {
        ScriptFixture::TearDown();
        mArchive = nullptr;
        mScripts.Unmount();
        mTemp.Remove();
    }

    void WriteFile(const std::string& name, const Bytes& bytes) const { mScripts.WriteFile(name, bytes); }
    void WriteScript(const std::string& name, const std::string& source) const { mScripts.WriteScript(name, source); }

    // An archive of the given files mounted above the folder.
    void MountArchive(const std::vector<std::pair<std::string, Bytes>>& files) {
        ArchiveTest::ArchiveWriter writer(4);
        for (const auto& [name, bytes] : files)
            ASSERT_TRUE(writer.Add(name, bytes));
        WriteFile("scripts.qbarch", ArchiveTest::WrapInContainer(writer.Build()));
        Ptr<DataStream> file =
            DataStreamFile_Win::OpenFile((mFolder + "scripts.qbarch").c_str(), Win32::kFileAccessRead, 2);
        ASSERT_TRUE(file);
        mArchive = ResourceLocation_QBArchive::Create(Symbol("<ScriptArchive>/"), file, kResourceCacheModeNone);
        ASSERT_TRUE(mArchive);
        ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("archive"), 20, mArchive.Get()));
    }

    // LoadScriptFile, then the chunk's first result as text ("" when it gives
    // none) or the error value's text; the stack is left as it was.
    struct LoadResult {
        int mStatus;
        std::string mText;
    };
    LoadResult Load(const std::string& name) {
        const int top = lua_gettop(L);
        const int status = ScriptManager::LoadScriptFile(L, String(name.c_str()));
        EXPECT_EQ(lua_gettop(L), top + 1) << name << ": one value pushed";
        std::string text;
        if (status == LUA_OK) {
            if (lua_pcall(L, 0, 1, 0) == LUA_OK && !lua_isnil(L, -1))
                text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<not text>";
            else if (!lua_isnil(L, -1))
                text = std::string("<error> ") + lua_tostring(L, -1);
        } else {
            text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<not text>";
        }
        lua_settop(L, top);
        return {status, text};
    }

    TempFolder mTemp;
    std::string mOuterFolder;
    std::string mFolder;
    ScriptTest::MountedScriptFolder mScripts;
    Ptr<ResourceConcreteLocation> mArchive;
};

TEST_F(ScriptLoading, FileFormsLoadOrAreRefused) {
    const Bytes binary = CompileToBinary(L, "return 'compiled'");
    ASSERT_GT(binary.size(), 4u);
    const std::string tag = "\x1bLEo";
    const Bytes enciphered = Encipher(binary);  // keys the shared cipher
    // A binary chunk behind the text tag.
    Bytes disguised = BytesOf(tag);
    disguised.insert(disguised.end(), binary.begin(), binary.end());
    Blowfish::GetInstance()->EncryptBuffer(disguised.data() + 4, uint32_t(binary.size() / 8 * 8));
    struct Case {
        const char* mName;
        Bytes mBytes;  // empty: no file
        int mStatus;
        const char* mText;
    };
    const Case cases[] = {
        {"empty.lua", BytesOf(tag), LUA_OK, ""},
        {"three.lua", BytesOf("\x1bLE"), ScriptManager::kStatusFileError, "Unencrypted: three.lua"},
        {"plain.lua", BytesOf("return 'plain'"), ScriptManager::kStatusFileError, "Unencrypted: plain.lua"},
        {"plainbinary.lua", binary, ScriptManager::kStatusFileError, "Unencrypted: plainbinary.lua"},
        // Binary chunks are shipped only in archives.
        {"folderbinary.lua", enciphered, ScriptManager::kStatusFileError,
         "Binary script outside an archive: folderbinary.lua"},
        {"disguised.lua", disguised, LUA_ERRSYNTAX, "attempt to load a binary chunk (mode is 't')"},
        {"missing.lua", {}, ScriptManager::kStatusFileError, "Couldn't read file: missing.lua"},
        // 18 bytes of body: two enciphered blocks and two plain bytes.
        {"tail.lua", Encipher("return 'tail kept'"), LUA_OK, "tail kept"},
        {"blocks.lua", Encipher("return 'abcdefg'"), LUA_OK, "abcdefg"},
        // A body shorter than a block is stored plain.
        {"short.lua", BytesOf(tag + "return"), LUA_OK, ""},
    };
    for (const Case& c : cases)
        if (!c.mBytes.empty())
            WriteFile(c.mName, c.mBytes);
    for (const Case& c : cases) {
        const LoadResult result = Load(c.mName);
        EXPECT_EQ(result.mStatus, c.mStatus) << c.mName;
        EXPECT_EQ(result.mText, c.mText) << c.mName;
    }
}

// The script loader fuzzer's seeds and saved inputs, replayed through its
// own code on a file of the mounted folder.
TEST_F(ScriptLoading, SeedsAndSavedFuzzInputsLoadByTheRules) {
    WriteFile(ScriptFuzz::kScriptName, BytesOf("\n"));
    const std::string path = mFolder + ScriptFuzz::kScriptName;
    for (const Bytes& seed : ScriptFuzz::MakeSeeds())
        EXPECT_TRUE(ScriptFuzz::LoadScriptInput(L, path, seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "script");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(ScriptFuzz::LoadScriptInput(L, path, input.bytes.data(), input.bytes.size())) << input.name;
}

TEST_F(ScriptLoading, EncipheredFormKeepsTagAndTail) {
    const std::string source = "return 'twenty-one chars, and more of them'";
    for (const size_t length : {size_t(0), size_t(3), size_t(8), size_t(13), size_t(16), size_t(21)}) {
        const Bytes plain = BytesOf(source.substr(0, length));
        const Bytes file = Encipher(plain);
        ASSERT_EQ(file.size(), length + 4) << length;
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "\x1bLEo") << length;
        const size_t body = length / 8 * 8;
        EXPECT_TRUE(std::equal(plain.begin() + body, plain.end(), file.begin() + 4 + body)) << length;
        if (body) {
            EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + body, file.begin() + 4)) << length;
        }
        Bytes deciphered(file.begin() + 4, file.end());
        Blowfish::GetInstance()->DecryptBuffer(deciphered.data(), uint32_t(body));
        EXPECT_EQ(deciphered, plain) << length;
        EXPECT_EQ(Encipher(file), file) << "a file form comes back unchanged";
    }
    const Bytes binary = CompileToBinary(L, "return 1");
    const Bytes file = Encipher(binary);
    ASSERT_EQ(file.size(), binary.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "\x1bLEn");
}

TEST_F(ScriptLoading, SyntaxErrorBecomesRichError) {
    const std::string source = "-- one\n\n\n\n\n\nlocal = 1\n";
    const std::string message = LuaSyntaxMessage(L, source, 7);
    // Paths up to 119 characters are named whole in Lua's messages, longer
    // ones through "..." and their tail.
    for (const size_t length : {size_t(5), size_t(119), size_t(120), size_t(200)}) {
        const std::string name = std::string(length - 4, 'p') + ".lua";
        WriteScript(name, source);
        const int top = lua_gettop(L);
        ASSERT_EQ(ScriptManager::LoadScriptFile(L, String(name.c_str())), LUA_ERRSYNTAX) << length;
        String text, file;
        int32_t line = 0;
        ASSERT_TRUE(ScriptManager::GetRichError(L, -1, text, file, line)) << length;
        EXPECT_EQ(std::string(file.c_str()), "@" + name) << length;
        EXPECT_EQ(line, 7) << length;
        EXPECT_EQ(std::string(text.c_str()), message) << length;
        lua_settop(L, top);
    }
}

TEST_F(ScriptLoading, RequireDofileAndLoadfileFromLua) {
    WriteScript("a.b", "return {name = 'ab', first = ...}");
    WriteScript("two.lua", "return 1, 2");
    WriteScript("boom.lua", "local t = nil\nreturn t.field");
    WriteScript("env.lua", "return who");
    WriteScript("x.lua", "\n\n\n\n\n\nlocal = 1\n");
    WriteFile("plain.lua", BytesOf("return 1"));
    lua_pushstring(L, (mOuterFolder + "outside.lua").c_str());
    lua_setglobal(L, "outside_path");
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local m = require('a.b')
        expect_eq(m.name, 'ab', 'require finds the resource named a.b')
        expect_eq(m.first, 'a.b', 'the module gets its name')
        expect_eq(require('a.b'), m, 'a second require gives the loaded module')

        local errors = {
            {require, 'no.such', "Couldn't read file: no.such"},
            {dofile, 'nope.lua', "Couldn't read file: nope.lua"},
            {dofile, 'plain.lua', 'Unencrypted: plain.lua'},
            {require, 'plain.lua', 'Unencrypted: plain.lua'},
            -- Names are resource names: no way out of the mounted folders.
            {dofile, '../outside.lua', "Couldn't read file: ../outside.lua"},
            {dofile, outside_path, "Couldn't read file: " .. outside_path},
            {dofile, 'file:' .. outside_path, "Couldn't read file: file:" .. outside_path},
        }
        for _, case in ipairs(errors) do
            local ok, message = pcall(case[1], case[2])
            expect_eq(ok, false, case[2])
            expect_eq(message, case[3], case[2])
        end

        -- Asked for from a line of a script, the failure names that line:
        -- the place a runtime error on the same line names.
        local fromLines = {
            {function() return require('no.such') end, function() return nil .. '' end, "Couldn't read file: no.such"},
            {function() return dofile('nope.lua') end, function() return nil .. '' end, "Couldn't read file: nope.lua"},
            {function() return require('plain.lua') end, function() return nil .. '' end, 'Unencrypted: plain.lua'},
        }
        for _, case in ipairs(fromLines) do
            local _, here = pcall(case[2])
            local ok, message = pcall(case[1])
            expect_eq(ok, false, case[3])
            expect_eq(message, tostring(here):match('^.-:%d+: ') .. case[3], case[3])
        end

        local a, b = dofile('two.lua')
        expect_eq(a, 1, 'dofile gives every result')
        expect_eq(b, 2, 'dofile gives every result')
        local ok, message = pcall(dofile, 'boom.lua')
        expect_eq(ok, false, 'a runtime error raised by dofile')
        assert(tostring(message):find('boom.lua:2:', 1, true), tostring(message))

        local f = loadfile('two.lua')
        expect_eq(type(f), 'function', 'loadfile gives the chunk')
        expect_eq(select('#', f()), 2, 'the chunk runs when called')
        local missing, why = loadfile('nope.lua')
        expect_eq(missing, nil, 'loadfile of a missing file')
        expect_eq(why, "Couldn't read file: nope.lua", 'loadfile of a missing file')
        local env = {who = 'environment'}
        expect_eq(loadfile('env.lua', env)(), 'environment', 'argument 2 is the environment')
        expect_eq(loadfile('env.lua', 't', env)(), 'environment', 'a mode before the environment')
        who = 'global'
        expect_eq(loadfile('env.lua')(), 'global', 'no environment: the globals')

        local bad, rich = loadfile('x.lua')
        expect_eq(bad, nil, 'syntax error')
        expect_eq(rich.file, '@x.lua', 'rich error file')
        expect_eq(rich.line, 7, 'rich error line')
        local ok2, raised = pcall(require, 'x.lua')
        expect_eq(ok2, false, 'require of a script with a syntax error')
        expect_eq(type(raised) == 'table' and raised.line, 7, 'require raises the rich error')
    )", "loading.lua"));
}

TEST_F(ScriptLoading, DofileInAThreadMayWait) {
    WriteScript("waits.lua", "local before = ...\nWaitForNextFrame()\nreturn 'after a frame', before");
    EXPECT_FALSE(ScriptTest::RunLuaThread(R"(
        local text, argument = dofile('waits.lua')
        expect_eq(text, 'after a frame', 'the file went on after its wait')
        expect_eq(argument, nil, 'dofile passes no arguments')
        finished = true
    )", "dofile_thread.lua"));
    ScriptTest::StepFrames(2);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(finished, true, 'the thread ran to its end')", "finished.lua"));
}

TEST_F(ScriptLoading, RunScriptFileKeepsHooksNameAndStack) {
    WriteScript("first.lua", "function OnSetupAgent(agent) return 'first' end");
    WriteScript("second.lua", "OnSetupAgent = nil");
    WriteScript("fails.lua", "partial = 1\nlocal t = nil\nt.x = 2\nafter = 1");
    WriteScript("syntax.lua", "local = 1");
    ASSERT_TRUE(ScriptTest::RunLua(
        "setups = 0\nfunction qbSetErrorOnGlobalCreation() setups = setups + 1 end", "counter.lua"));
    ScriptManager::ReleaseAgentSetupHooks();

    struct Case {
        const char* mName;
        bool mRuns;
        size_t mHooks;
        const char* mCurrentName;
        const char* mReport;   // the one report of a file that did not run
    };
    const Case cases[] = {
        {"first.lua", true, 1, "first.lua", nullptr},
        {"second.lua", true, 2, "second.lua", nullptr},
        {"missing.lua", false, 2, "second.lua", "Couldn't read file: missing.lua"},
        {"fails.lua", false, 2, "second.lua", "fails.lua:3: attempt to index local 't' (a nil value)"},
        {"syntax.lua", false, 2, "second.lua", "syntax.lua:1: <name> expected near '='"},
    };
    int setups = 0;
    for (const Case& c : cases) {
        const int top = lua_gettop(L);
        mpConsole->Clear();
        EXPECT_EQ(ScriptManager::RunScriptFile(String(c.mName)), c.mRuns) << c.mName;
        if (c.mReport) {
            ASSERT_EQ(mpConsole->Lines().size(), 1u) << mpConsole->Text();
            EXPECT_EQ(mpConsole->Lines()[0].mText, c.mReport);
            EXPECT_EQ(mpConsole->Lines()[0].mCategory, "ScriptError");
        } else {
            EXPECT_TRUE(mpConsole->Lines().empty()) << mpConsole->Text();
        }
        EXPECT_EQ(lua_gettop(L), top) << c.mName;
        EXPECT_EQ(ScriptManager::GetAgentSetupHooks().size(), c.mHooks) << c.mName;
        EXPECT_STREQ(ScriptManager::GetCurrentScriptName().c_str(), c.mCurrentName) << c.mName;
        lua_getglobal(L, "setups");
        EXPECT_EQ(lua_tointeger(L, -1), ++setups) << c.mName << ": called after every run";
        lua_pop(L, 1);
    }
    const std::vector<int>& hooks = ScriptManager::GetAgentSetupHooks();
    ASSERT_EQ(hooks.size(), 2u);
    lua_rawgeti(L, LUA_REGISTRYINDEX, hooks[0]);
    ASSERT_TRUE(lua_isfunction(L, -1));
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "first");
    lua_pop(L, 1);
    EXPECT_EQ(hooks[1], LUA_REFNIL) << "a nil hook is Lua's nil reference";
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(partial, 1, 'defined before the error')\n"
                                   "expect_eq(after, nil, 'not reached')",
                                   "after.lua"));
    ScriptManager::ReleaseAgentSetupHooks();
    EXPECT_TRUE(ScriptManager::GetAgentSetupHooks().empty());
}

// A script file is the current one from its first line, as a save made by
// its top-level code records it; one run inside it (DoLoad) takes over until
// the outer one ends, and one that fails gives the name back.
TEST_F(ScriptLoading, ARunningScriptIsTheCurrentOne) {
    WriteScript("reads.lua", "seen[#seen + 1] = ScriptManagerGetCurrentScriptName()");
    WriteScript("nests.lua", "seen[#seen + 1] = ScriptManagerGetCurrentScriptName()\n"
                             "DoLoad('reads.lua')\n"
                             "seen[#seen + 1] = ScriptManagerGetCurrentScriptName()");
    WriteScript("fails.lua", "seen[#seen + 1] = ScriptManagerGetCurrentScriptName()\n"
                             "local t = nil\nt.x = 2");
    struct Case {
        const char* mName;
        const char* mSeen;   // the names the script saw while it ran
        const char* mAfter;
    };
    const Case cases[] = {
        {"reads.lua", "reads.lua", "reads.lua"},
        {"nests.lua", "nests.lua reads.lua reads.lua", "nests.lua"},
        {"fails.lua", "fails.lua", "nests.lua"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ScriptTest::RunLua("seen = {}", "reset.lua"));
        ScriptManager::RunScriptFile(String(c.mName));
        EXPECT_TRUE(ScriptTest::RunLua(std::string("expect_eq(table.concat(seen, ' '), '") + c.mSeen + "')",
                                       "seen.lua"))
            << c.mName;
        EXPECT_STREQ(ScriptManager::GetCurrentScriptName().c_str(), c.mAfter) << c.mName;
    }
}

// A main script that cannot run leaves its new state nothing to go on: the
// application is told by the script's name.
TEST_F(ScriptLoading, FailedMainScriptTellsTheApplication) {
    ScriptTest::FakeApplication application;
    const ScopedService<ScriptApplicationService> installed(application);
    WriteScript("good.lua", "started = true");
    WriteScript("fails.lua", "local t = nil\nt.x = 2");
    WriteFile("plain.lua", BytesOf("started = true"));
    for (const char* name : {"good.lua", "fails.lua", "plain.lua", "missing.lua"}) {
        ScriptManager::SetNextScript(String(name), false);
        ScriptManager::Update();
    }
    L = ScriptManager::GetLuaState();
    ScriptTest::InstallTestFunctions(L);
    ASSERT_EQ(application.mFailedMainScripts.size(), 3u);
    EXPECT_STREQ(application.mFailedMainScripts[0].c_str(), "fails.lua");
    EXPECT_STREQ(application.mFailedMainScripts[1].c_str(), "plain.lua");
    EXPECT_STREQ(application.mFailedMainScripts[2].c_str(), "missing.lua");
}

// DoLoad runs the file before it returns and gives nothing back, whether the
// file ran, failed or is missing; the caller goes on.
TEST_F(ScriptLoading, DoLoadRunsTheFileAtOnceAndReturnsNothing) {
    WriteScript("counts.lua", "runs = (runs or 0) + 1\nreturn 'ignored'");
    WriteScript("fails.lua", "partial = 1\nlocal t = nil\nt.x = 2");
    EXPECT_TRUE(ScriptTest::RunLuaFile("control/do_load.lua"));
}

TEST_F(ScriptLoading, BinaryChunksLoadFromAnArchive) {
    const Bytes binary = CompileToBinary(L, "return 'from the archive'");
    MountArchive({{"packed.lua", Encipher(binary)},
                  {"packedtext.lua", Encipher("return 'text in the archive'")},
                  {"packedplain.lua", binary}});
    struct Case {
        const char* mName;
        int mStatus;
        const char* mText;
    };
    const Case cases[] = {
        {"packed.lua", LUA_OK, "from the archive"},
        {"packedtext.lua", LUA_OK, "text in the archive"},
        {"packedplain.lua", ScriptManager::kStatusFileError, "Unencrypted: packedplain.lua"},
    };
    for (const Case& c : cases) {
        const LoadResult result = Load(c.mName);
        EXPECT_EQ(result.mStatus, c.mStatus) << c.mName;
        EXPECT_EQ(result.mText, c.mText) << c.mName;
    }
}

TEST_F(ScriptLoading, ExecuteTextGivesResultsAsText) {
    struct Case {
        const char* mCode;
        std::vector<std::string> mOutput;
        int mLiveThreads;  // change in live threads
    };
    const Case cases[] = {
        {"return 1, 'a'", {"1", "a"}, 0},
        {"executed = 5", {}, 0},
        {"this is not Lua", {"FAILED"}, 0},
        {"coroutine.yield('first', 2)", {"first", "2"}, 0},
        // A thread that yields nothing goes on in later frames.
        {"coroutine.yield() return 3", {}, 1},
    };
    for (const Case& c : cases) {
        const int top = lua_gettop(L);
        const int32_t live = ScriptManager::CountLiveThreads();
        const std::vector<String> output = ScriptManager::ExecuteText(String(c.mCode));
        std::vector<std::string> texts;
        for (const String& text : output)
            texts.push_back(text.c_str());
        EXPECT_EQ(texts, c.mOutput) << c.mCode;
        EXPECT_EQ(ScriptManager::CountLiveThreads() - live, c.mLiveThreads) << c.mCode;
        EXPECT_EQ(lua_gettop(L), top) << c.mCode;
    }
    EXPECT_EQ(ScriptTest::CountReports(*mpConsole, "ScriptOutput"), 1);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(executed, 5, 'ran on the engine state')", "exec.lua"));
}

TEST_F(ScriptLoading, ExecuteTextInsideAThreadLeavesItGoingOn) {
    lua_register(L, "execute_text", [](lua_State* state) -> int {
        const std::vector<String> output = ScriptManager::ExecuteText(String(lua_tostring(state, 1)));
        lua_settop(state, 0);
        for (const String& text : output)
            lua_pushstring(state, text.c_str());
        return lua_gettop(state);
    });
    EXPECT_TRUE(ScriptTest::RunLuaThread(R"(
        local kept = 'kept'
        local a, b = execute_text('return 6 * 7, GetCurrentThread() ~= nil')
        expect_eq(a, '42', 'result of the inner text')
        expect_eq(b, 'true', 'the inner text runs as a thread of its own')
        expect_eq(kept, 'kept', 'the outer thread keeps its values')
        WaitForNextFrame()
        expect_eq(execute_text('return 2'), '2', 'in a thread resumed by the update')
        finished = true
    )", "exec_thread.lua") == false);
    ScriptTest::StepFrames(2);
    EXPECT_EQ(ScriptManager::CountLiveThreads(), 0);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(finished, true, 'the thread ran to its end')", "finished.lua"));
}

TEST_F(ScriptLoading, LoadBufferCompilesTextOnly) {
    const Bytes binary = CompileToBinary(L, "return 1");
    struct Case {
        std::string mText;
        bool mLoads;
    };
    const Case cases[] = {
        {"return 4", true},
        {"return +", false},
        {std::string(binary.begin(), binary.end()), false},
    };
    for (const Case& c : cases) {
        const int top = lua_gettop(L);
        EXPECT_EQ(ScriptManager::LoadBuffer(L, c.mText.data(), c.mText.size()), c.mLoads) << c.mText;
        EXPECT_EQ(lua_gettop(L), top + (c.mLoads ? 1 : 0)) << c.mText;
        lua_settop(L, top);
    }
}

TEST_F(ScriptLoading, ProjectScriptsRunByTheirKeys) {
    PropertySet project;
    ScriptTest::FakeApplication application;
    application.mpProject = &project;
    const ScopedService<ScriptApplicationService> installed(application);
    WriteScript("engine.lua", "engine_runs = (engine_runs or 0) + 1");
    WriteScript("system.lua", "system_collects = _qbbCollectGlobals");

    EXPECT_FALSE(ScriptManager::RunEngineScript()) << "no key";
    EXPECT_FALSE(ScriptManager::RunSystemFile()) << "no key";
    project.SetKeyValue<String>(Symbol("Engine Script"), String("absent.lua"));
    project.SetKeyValue<String>(Symbol("LUA System File"), String("absent.lua"));
    EXPECT_FALSE(ScriptManager::RunEngineScript()) << "not found through <>";
    EXPECT_FALSE(ScriptManager::RunSystemFile()) << "not found through <>";
    project.SetKeyValue<String>(Symbol("Engine Script"), String("engine.lua"));
    project.SetKeyValue<String>(Symbol("LUA System File"), String("system.lua"));
    ASSERT_TRUE(ScriptTest::RunLua("_qbbCollectGlobals = false", "flag.lua"));
    EXPECT_TRUE(ScriptManager::RunEngineScript());
    EXPECT_TRUE(ScriptManager::RunSystemFile());
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(engine_runs, 1, 'engine script')\n"
                                   "expect_eq(system_collects, true, 'system file through qbDoSystemFile')",
                                   "project.lua"));
    EXPECT_STREQ(ScriptManager::GetCurrentScriptName().c_str(), "engine.lua");
}

TEST(ScriptMainScriptRequest, LastRequestWinsAndTheFlagIsTakenOnce) {
    String name;
    ScriptManager::SetNextScript(String("first.lua"), true);
    ScriptManager::SetNextScript(String("second.lua"), false);
    EXPECT_TRUE(ScriptManager::HasNextScript());
    ASSERT_TRUE(ScriptManager::TakeNextScript(name));
    EXPECT_STREQ(name.c_str(), "second.lua");
    EXPECT_FALSE(ScriptManager::HasNextScript());
    EXPECT_FALSE(ScriptManager::TakeNextScript(name));
    EXPECT_FALSE(ScriptManager::TakeLoadedFlag());

    ScriptManager::SetNextScript(String("saved.lua"), true);
    ASSERT_TRUE(ScriptManager::TakeNextScript(name));
    EXPECT_TRUE(ScriptManager::TakeLoadedFlag()) << "kept for the set-up after the request was taken";
    EXPECT_FALSE(ScriptManager::TakeLoadedFlag());
}

} // namespace ScriptLoadingTest
