// The engine's Lua state: set-up, the replaced library functions, interned
// field names, the built-in metatables and the protected-call helpers.

#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/core/Random.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFieldNames[ScriptManager::kFieldNameCount] = {
    "__ScriptObject", "x", "y", "z", "w", "r", "g", "b", "a", "code", "type",
    "controller", "agent", "agentName", "yaw", "pitch", "min", "max",
};

constexpr const char* kMetaTableNames[ScriptManager::kMetaTableCount] = {
    "Vector3",
    "ScriptObjectMetaTable",
    "PropertySetMetaTable",
    "AgentMetaTable",
    "ContainerMetaTable",
    "ContainerIteratorMetaTable",
    "SymbolMetaTable",
    "GarbageCollectedScriptObjectMetaTable",
};

// Chunks run on every new state, in this order.
constexpr const char* kBuiltInChunks[] = {
    "_qbbCollectGlobals = true;",
    "function qbSetErrorOnGlobalCreation() _qbbCollectGlobals = false end",
    "function qbAgttemptToWriteReadOnlyTable(t, k, v) Print(\"Attemp to write read only value\") end",
    "function qbDoSystemFile(file) _qbbCollectGlobals = true; dofile(file) end",
    "function math.log10(x) return math.log(x,10) end",
};

struct ScriptState {
    lua_State* mpState = nullptr;
    bool mbShuttingDown = false;
    bool mbUseAgentMetatables = false;
    bool mbSceneOpenedFromTool = false;
    int mFieldReferences[ScriptManager::kFieldNameCount] = {};
    int mMetaTableReferences[ScriptManager::kMetaTableCount] = {};
    const void* mpVector3Identity = nullptr;
    int mThreadTableReference = LUA_NOREF;
    const void* mpThreadTableIdentity = nullptr;
};

ScriptState& ManagerState() {
    static ScriptState state;
    return state;
}

// Calls into scripts running now, nested one inside another.
int32_t gCallNesting = 0;

// A function for reports: the name of a global that holds it, else where it
// is defined ("<file>:<line>", or the chunk's name), else its kind.
String DescribeFunction(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 4))
        return String("a script function");
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, index)) {
            const String name(lua_tostring(L, -2));
            lua_pop(L, 3);
            return name;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!lua_isfunction(L, index))
        return String("a ") + luaL_typename(L, index);
    lua_Debug info;
    lua_pushvalue(L, index);
    if (!lua_getinfo(L, ">S", &info))
        return String("a script function");
    char text[LUA_IDSIZE + 16];
    if (info.linedefined > 0)
        std::snprintf(text, sizeof(text), "%s:%d", info.short_src, info.linedefined);
    else
        std::snprintf(text, sizeof(text), "%s", info.short_src);
    return String(text);
}

String RefusedCallText(lua_State* L, int functionIndex, const char* what) {
    const String name = what ? String(what) : DescribeFunction(L, functionIndex);
    char text[LUA_IDSIZE + 96];
    std::snprintf(text, sizeof(text), "%s not run: script calls nest no deeper than %d", name.c_str(),
                  int(ScriptInternal::kMaxCallNesting));
    return String(text);
}

// The report's location is the script function that asked for the call.
void ReportRefusal(lua_State* L, const String& text) {
    lua_State* const resuming = ScriptManager::GetResumingState();
    ScriptManager::Report(resuming ? resuming : L, 0, "ScriptError", "%s", text.c_str());
}

void ClearReferences(ScriptState& state) {
    for (int& reference : state.mFieldReferences)
        reference = LUA_NOREF;
    for (int& reference : state.mMetaTableReferences)
        reference = LUA_NOREF;
    state.mThreadTableReference = LUA_NOREF;
    state.mpVector3Identity = nullptr;
    state.mpThreadTableIdentity = nullptr;
}

// ---- Replaced library functions ----------------------------------------------

int ReturnEmptyText(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}

// `error` never raises: each text or table argument becomes a report, after
// the file and line of the call (a number is the level of the call, no text).
int ReportInsteadOfError(lua_State* L) {
    const int count = lua_gettop(L);
    luaL_where(L, 1);
    const String where(lua_tostring(L, -1));
    for (int i = 1; i <= count; ++i) {
        if (lua_type(L, i) == LUA_TSTRING)
            ScriptManager::ReportScriptError(L, "%s%s", where.c_str(), lua_tostring(L, i));
        else if (lua_type(L, i) == LUA_TTABLE)
            ScriptManager::ReportScriptError(L, "%s%s", where.c_str(), ScriptManager::DescribeTable(L, i, true).c_str());
    }
    lua_settop(L, 0);
    return 0;
}

void SetLibraryFunction(lua_State* L, const char* table, const char* name, lua_CFunction function) {
    lua_getglobal(L, table);
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// Copies table.from (or the global `from` when table is null) to `to`.
void AliasLibraryField(lua_State* L, const char* table, const char* from, const char* to, bool toGlobal) {
    lua_getglobal(L, table);
    lua_getfield(L, -1, from);
    if (toGlobal)
        lua_setglobal(L, to);
    else
        lua_setfield(L, -2, to);
    lua_pop(L, 1);
}

// ---- Compiling text ------------------------------------------------------------

// The stack slot that keeps a reader's last piece alive while Lua reads it,
// as Lua's own `load` keeps it.
constexpr int kReaderPieceSlot = 5;

// Calls the reader (argument 1) for the next piece: nil or "" ends the chunk,
// any other value that is not text is an error, which the load answers.
const char* ReadScriptPieces(lua_State* L, void*, size_t* size) {
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    lua_replace(L, kReaderPieceSlot);
    return lua_tolstring(L, kReaderPieceSlot, size);
}

// `load` and `loadstring`: Lua 5.2's load(chunk [, name [, mode [, env]]])
// over lua_load with the mode always "t". Lua 5.2 has no bytecode verifier,
// and a patched binary chunk can make the VM read and write anywhere, so a
// binary chunk is refused as Lua refuses it, with nil and a message; the
// mode argument is ignored. This is a plain C function: no loader of Lua's
// lives in an upvalue or anywhere else a script can reach.
int LoadSourceText(lua_State* L) {
    size_t length = 0;
    const char* const text = lua_tolstring(L, 1, &length);
    const int environment = lua_isnone(L, 4) ? 0 : 4;
    int status = LUA_OK;
    if (text) {
        const char* const chunkName = luaL_optstring(L, 2, text);
        status = luaL_loadbufferx(L, text, length, chunkName, "t");
    } else {
        const char* const chunkName = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, kReaderPieceSlot);
        status = lua_load(L, &ReadScriptPieces, nullptr, chunkName, "t");
    }
    return ScriptInternal::AnswerLoadedChunk(L, status, environment);
}

void InstallTextOnlyLoad(lua_State* L) {
    lua_register(L, "load", &LoadSourceText);
    lua_register(L, "loadstring", &LoadSourceText);
}

void InstallCompatibilityNames(lua_State* L) {
    AliasLibraryField(L, "string", "gmatch", "gfind", false);
    AliasLibraryField(L, "math", "fmod", "mod", false);
    AliasLibraryField(L, "table", "unpack", "unpack", true);
}

constexpr char kNoPrograms[] = "scripts may not start programs";

// What a refused call answers, as a failed call of Lua's libraries does:
// nil and the reason.
int AnswerRefusal(lua_State* L, const char* reason) {
    lua_settop(L, 0);
    lua_pushnil(L);
    lua_pushstring(L, reason);
    return 2;
}

// Scripts start no programs: the call is reported under the function's name
// (upvalue 1) and answers nil and a message, as a failed start would. Without
// a command (the query whether a shell exists) the answer is false.
int RefuseProgramStart(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    ScriptManager::ReportScriptError(L, "%s: %s (\"%s\")", lua_tostring(L, lua_upvalueindex(1)), kNoPrograms,
                                     luaL_tolstring(L, 1, nullptr));
    return AnswerRefusal(L, kNoPrograms);
}

void RefuseProgramsIn(lua_State* L, const char* table, const char* name) {
    lua_getglobal(L, table);
    lua_pushfstring(L, "%s.%s", table, name);
    lua_pushcclosure(L, &RefuseProgramStart, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void ClearLibraryField(lua_State* L, const char* table, const char* name) {
    lua_getglobal(L, table);
    lua_pushnil(L);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// Only the engine's searcher finds modules.
void ReplaceSearchers(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    if (lua_istable(L, -1)) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            const bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!present)
                break;
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
        lua_pushcfunction(L, &ScriptManager::LuaSearcher);
        lua_rawseti(L, -2, 1);
    }
    lua_pop(L, 2);
}

// No shell and no native code: programs are not started, and C libraries
// are neither loaded nor searched for.
void RemoveProgramsAndNativeCode(lua_State* L) {
    RefuseProgramsIn(L, "os", "execute");
    RefuseProgramsIn(L, "io", "popen");
    ClearLibraryField(L, "package", "loadlib");
    ClearLibraryField(L, "package", "cpath");
}

// ---- The debug library and string.dump ----------------------------------------
//
// The debug functions that read or write the insides of functions (upvalues,
// locals), the registry, hooks, user values or the metatables of values other
// than tables would hand a script the engine's internals (the registry's
// metatables and thread records, the upvalues of engine closures) and let it
// break what the engine's functions rely on. They refuse, as os.execute does:
// the call is reported under the function's name and answers nil and a
// message; nothing is raised. string.dump refuses too, since no loader takes
// a binary chunk. The table is changed in place, so package.loaded.debug and
// every other way to it see the same functions and no copy of the old ones
// is left.

constexpr char kNoInsides[] = "scripts may not reach inside functions, the registry or hooks";
constexpr char kTablesOnly[] = "scripts may reach the metatables of tables only";
constexpr char kNoDump[] = "scripts may not dump functions";
constexpr char kNoConsole[] = "scripts may not run commands from the console";

// Reported under the name (upvalue 1) with the reason (upvalue 2); answers
// nil and the reason.
int RefuseCall(lua_State* L) {
    const char* const name = lua_tostring(L, lua_upvalueindex(1));
    const char* const reason = lua_tostring(L, lua_upvalueindex(2));
    ScriptManager::ReportScriptError(L, "%s: %s", name ? name : "?", reason ? reason : "refused");
    return AnswerRefusal(L, reason ? reason : "refused");
}

void PushRefusal(lua_State* L, const char* table, const char* name, const char* reason) {
    lua_pushfstring(L, "%s.%s", table, name);
    lua_pushstring(L, reason);
    lua_pushcclosure(L, &RefuseCall, 2);
}

// debug.getmetatable / debug.setmetatable on anything but a table: the
// metatables of userdata (vectors, symbols, files, the engine's hidden
// records) and of the basic types stay the engine's.
int RefuseNonTable(lua_State* L, const char* name) {
    ScriptManager::ReportScriptError(L, "%s: %s (got %s)", name, kTablesOnly, luaL_typename(L, 1));
    return AnswerRefusal(L, kTablesOnly);
}

// Lua's own debug.getmetatable, for tables.
int GetTableMetatable(lua_State* L) {
    if (!lua_istable(L, 1))
        return RefuseNonTable(L, "debug.getmetatable");
    if (!lua_getmetatable(L, 1))
        lua_pushnil(L);
    return 1;
}

// Lua's own debug.setmetatable, for tables: answers the table.
int SetTableMetatable(lua_State* L) {
    if (!lua_istable(L, 1))
        return RefuseNonTable(L, "debug.setmetatable");
    const int type = lua_type(L, 2);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// Lua's own debug.getinfo, kept as a C function pointer (no Lua value holds
// it) and set before the first state's debug table is changed.
lua_CFunction gLuaGetInfo = nullptr;

// debug.getinfo([thread,] f or level [, what]) without the option "f": the
// function running at a level of the stack may be one the engine never gave
// out (a protected call's body, a metamethod called by the engine), which a
// script must not get to call. Everything else getinfo answers stays, and
// the default options are Lua's without "f". Options that start with ">"
// are an argument error, as in Lua 5.3: Lua 5.2 passes them on with a level,
// and lua_getinfo then pops a slot off the stack of the thread asked about
// (another coroutine's stack loses slots of its frame: memory errors).
int GetInfoWithoutFunctions(lua_State* L) {
    if (!gLuaGetInfo)
        return 0;
    // Lua errors unwind this frame: only Lua's own buffer is used here.
    const int what = lua_type(L, 1) == LUA_TTHREAD ? 3 : 2;
    const char* const given = luaL_optstring(L, what, "lnStu");
    luaL_argcheck(L, given[0] != '>', what, "invalid option '>'");
    if (lua_gettop(L) < what)
        lua_settop(L, what);
    luaL_Buffer options;
    luaL_buffinit(L, &options);
    for (const char* c = given; *c; ++c) {
        if (*c != 'f')
            luaL_addchar(&options, *c);
    }
    luaL_pushresult(&options);
    lua_replace(L, what);
    return gLuaGetInfo(L);
}

void NarrowDebugLibrary(lua_State* L) {
    static constexpr const char* kRefused[] = {
        "getupvalue", "setupvalue", "upvalueid", "upvaluejoin", "getregistry", "getlocal",
        "setlocal",   "sethook",    "gethook",   "getuservalue", "setuservalue",
    };
    lua_getglobal(L, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int table = lua_gettop(L);
    lua_getfield(L, table, "getinfo");
    if (lua_CFunction const original = lua_tocfunction(L, -1); original && original != &GetInfoWithoutFunctions)
        gLuaGetInfo = original;
    lua_pop(L, 1);
    for (const char* name : kRefused) {
        PushRefusal(L, "debug", name, kNoInsides);
        lua_setfield(L, table, name);
    }
    PushRefusal(L, "debug", "debug", kNoConsole);
    lua_setfield(L, table, "debug");
    lua_pop(L, 1);
    SetLibraryFunction(L, "debug", "getinfo", &GetInfoWithoutFunctions);
    SetLibraryFunction(L, "debug", "getmetatable", &GetTableMetatable);
    SetLibraryFunction(L, "debug", "setmetatable", &SetTableMetatable);
    SetLibraryFunction(L, "debug", "traceback", &ReturnEmptyText);
}

void RefuseDump(lua_State* L) {
    lua_getglobal(L, "string");
    if (lua_istable(L, -1)) {
        PushRefusal(L, "string", "dump", kNoDump);
        lua_setfield(L, -2, "dump");
    }
    lua_pop(L, 1);
}

void ReplaceLibraryFunctions(lua_State* L) {
    InstallTextOnlyLoad(L);
    InstallCompatibilityNames(L);
    ReplaceSearchers(L);
    RemoveProgramsAndNativeCode(L);
    NarrowDebugLibrary(L);
    RefuseDump(L);
    lua_register(L, "dofile", &ScriptManager::LuaDoFile);
    lua_register(L, "loadfile", &ScriptManager::LuaLoadFile);
    lua_register(L, "print", &ScriptManager::ReturnNothing);
    lua_register(L, "error", &ReportInsteadOfError);
    SetLibraryFunction(L, "math", "random", &ScriptInternal::MathRandom);
    SetLibraryFunction(L, "math", "randomseed", &ScriptInternal::MathRandomSeed);
}

void MakeFieldNames(lua_State* L, ScriptState& state) {
    for (int i = 0; i < ScriptManager::kFieldNameCount; ++i) {
        lua_pushstring(L, kFieldNames[i]);
        state.mFieldReferences[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

void RunBuiltInChunks(lua_State* L) {
    for (const char* chunk : kBuiltInChunks) {
        if (ScriptManager::LoadText(L, chunk, std::strlen(chunk), chunk) == LUA_OK) {
            ScriptManager::PCallN(L, 0, LUA_MULTRET);
        } else {
            ScriptManager::ReportErrorValue(L);
            lua_pop(L, 1);
        }
    }
}

void MakeMetaTables(lua_State* L, ScriptState& state) {
    for (int i = 0; i < ScriptManager::kMetaTableCount; ++i) {
        const auto table = ScriptManager::MetaTable(i);
        luaL_newmetatable(L, kMetaTableNames[i]);
        const int index = lua_gettop(L);
        switch (table) {
        case ScriptManager::eMeta_Vector3:
            ScriptInternal::SetVector3MetaMethods(L, index);
            state.mpVector3Identity = lua_topointer(L, index);
            break;
        case ScriptManager::eMeta_Symbol:
            ScriptInternal::SetSymbolMetaMethods(L, index);
            break;
        default:
            ScriptObject::SetMetaMethods(L, index, table);
            break;
        }
        lua_settop(L, index);
        state.mMetaTableReferences[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

// getmetatable on a thread object answers false, never the marker itself,
// as for the engine's other protected metatables.
void MakeThreadTable(lua_State* L, ScriptState& state) {
    lua_newtable(L);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    state.mpThreadTableIdentity = lua_topointer(L, -1);
    state.mThreadTableReference = luaL_ref(L, LUA_REGISTRYINDEX);
}

void SetStartGlobals(lua_State* L, ScriptState& state) {
    lua_pushboolean(L, ScriptManager::TakeLoadedFlag());
    lua_setglobal(L, "loaded");
    lua_pushboolean(L, state.mbSceneOpenedFromTool);
    lua_setglobal(L, "sceneOpenedFromTool");
    state.mbSceneOpenedFromTool = false;
}

void ReleaseRegistryReference(lua_State* L, int& reference) {
    if (reference != LUA_NOREF && reference != LUA_REFNIL)
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
    reference = LUA_NOREF;
}

}  // namespace

namespace ScriptManager {

bool Initialize(bool bRunSystemFile, bool bRunEngineScript) {
    Shutdown();
    if (!ScriptInternal::EnsureScriptArena()) {
        Report(nullptr, 0, "ScriptError", "the script arena cannot be made: out of memory");
        return false;
    }
    lua_State* const L = lua_newstate(&ScriptAllocate, nullptr);
    if (!L) {
        Report(nullptr, 0, "ScriptError", "the script state cannot be made: out of memory");
        return false;
    }
    ScriptState& state = ManagerState();
    ClearReferences(state);
    state.mpState = L;

    lua_gc(L, LUA_GCSETPAUSE, 100);
    lua_gc(L, LUA_GCSETSTEPMUL, 400);
    lua_atpanic(L, &Panic);
    luaL_openlibs(L);
    ReplaceLibraryFunctions(L);
    ScriptManager::RegisterAllCollections();
    MakeFieldNames(L, state);
    LuaRegistryRef::CreateTable(L);
    RunBuiltInChunks(L);
    MakeMetaTables(L, state);
    ScriptInternal::MakeRichErrorMetaTable(L);
    MakeThreadTable(L, state);
    lua_settop(L, 0);
    SetStartGlobals(L, state);

    if (bRunEngineScript) {
        RunEngineScript();
        if (bRunSystemFile)
            RunSystemFile();
    }
    return true;
}

lua_State* GetLuaState() { return ManagerState().mpState; }
bool IsInitialized() { return ManagerState().mpState != nullptr; }
bool IsShuttingDown() { return ManagerState().mbShuttingDown; }
void SetShuttingDown(bool shuttingDown) { ManagerState().mbShuttingDown = shuttingDown; }
bool UseAgentMetatables() { return ManagerState().mbUseAgentMetatables; }
void SetUseAgentMetatables(bool use) { ManagerState().mbUseAgentMetatables = use; }
void SetSceneOpenedFromTool(bool opened) { ManagerState().mbSceneOpenedFromTool = opened; }

bool PCall(lua_State* L, int functionIndex) {
    const int function = lua_absindex(L, functionIndex);
    const int argumentCount = lua_gettop(L) - function;
    return PCallN(L, argumentCount, LUA_MULTRET);
}

bool PCallN(lua_State* L, int argumentCount, int resultCount) {
    const int status = ScriptInternal::ProtectedCall(L, argumentCount, resultCount);
    if (status == LUA_OK)
        return true;
    if (status != ScriptInternal::kStatusRefused)
        ReportErrorValue(L);
    lua_pop(L, 1);
    return false;
}

void ReleaseReference(int reference) {
    if (lua_State* const L = ManagerState().mpState)
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
}

void PushFieldName(lua_State* L, FieldName field) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ManagerState().mFieldReferences[field]);
}

void PushMetaTable(lua_State* L, MetaTable table) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ManagerState().mMetaTableReferences[table]);
}

const void* GetVector3MetaTableIdentity() { return ManagerState().mpVector3Identity; }

void PushThreadTable(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ManagerState().mThreadTableReference);
}

const void* GetThreadTableIdentity() { return ManagerState().mpThreadTableIdentity; }

}  // namespace ScriptManager

namespace ScriptInternal {

Random& GetRandom() {
    static Random random;
    return random;
}

int MathRandom(lua_State* L) {
    Random& random = GetRandom();
    switch (lua_gettop(L)) {
    case 0: {
        // Rounding to float may reach 1; the range stays half-open.
        const float number = float(double(random.NextUInt32()) * (1.0 / 4294967296.0));
        lua_pushnumber(L, number < 1.0f ? number : 0x1.fffffep-1f);
        return 1;
    }
    case 1: {
        const lua_Integer m = luaL_checkinteger(L, 1);
        luaL_argcheck(L, m > 0, 1, "interval is empty");
        lua_pushinteger(L, lua_Integer(random.NextUInt32() % uint64_t(m)) + 1);
        return 1;
    }
    case 2: {
        const lua_Integer m = luaL_checkinteger(L, 1);
        const lua_Integer n = luaL_checkinteger(L, 2);
        luaL_argcheck(L, m <= n, 2, "interval is empty");
        lua_pushinteger(L, m + lua_Integer(random.NextUInt32() % uint64_t(n - m + 1)));
        return 1;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
}

int MathRandomSeed(lua_State* L) {
    const uint32_t n = uint32_t(luaL_checkunsigned(L, 1));
    Random& random = GetRandom();
    if (n == 0)
        random = Random();
    else
        random.Seed(n, 0, 0, 0);
    return 0;
}

CallNesting::CallNesting() { ++gCallNesting; }
CallNesting::~CallNesting() { --gCallNesting; }

bool IsCallNestingFull() { return gCallNesting >= kMaxCallNesting; }

void ReportRefusedCall(lua_State* L, int functionIndex, const char* what) {
    ReportRefusal(L, RefusedCallText(L, functionIndex, what));
}

int ProtectedCall(lua_State* L, int argumentCount, int resultCount, const char* what) {
    if (!IsCallNestingFull()) {
        const CallNesting nesting;
        return lua_pcallk(L, argumentCount, resultCount, 0, 0, nullptr);
    }
    const int function = lua_gettop(L) - argumentCount;
    const String text = RefusedCallText(L, function, what);
    ReportRefusal(L, text);
    lua_settop(L, function - 1);
    lua_pushlstring(L, text.c_str(), text.size());
    return kStatusRefused;
}

void ReleaseStateReferences(lua_State* L) {
    ScriptState& state = ManagerState();
    ReleaseRegistryReference(L, state.mThreadTableReference);
    for (int& reference : state.mFieldReferences)
        ReleaseRegistryReference(L, reference);
    for (int& reference : state.mMetaTableReferences)
        ReleaseRegistryReference(L, reference);
    state.mpVector3Identity = nullptr;
    state.mpThreadTableIdentity = nullptr;
}

void CloseState() {
    ScriptState& state = ManagerState();
    if (state.mpState)
        lua_close(state.mpState);
    state.mpState = nullptr;
}

}  // namespace ScriptInternal
