#pragma once

// The script manager: the engine's one Lua state and what the engine adds to
// it (allocator, replaced library functions, the script-function collections,
// interned field names, metatables), the conversions between engine values
// and script values, script loading, calls into scripts, the per-frame update
// and the teardown. Main thread only, except QueueCall.
//
// Script functions read their arguments and answer through ScriptCall
// (ScriptCall.h), never through the readers and pushers here, which are the
// conversions it is built on. Bad arguments are reported under "ScriptError"
// (the report names the function) and give nil, 0, the empty text or no
// effect; they never raise Lua errors.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/script/ScriptObjectPtr.h"

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

class Agent;
class ConsoleBase;
class MetaClassDescription;
class PropertySet;
class HandleObjectInfo;
class ScriptThread;
class ScriptSleepHandler;
class PlaybackController;
class Scene;
struct Vector2;
struct Vector3;
struct Quaternion;
struct Color;
struct Polar;
template <class T>
struct TRange;

namespace ScriptManager {

// ---- The state (ScriptManager.cpp) ----------------------------------------

// Bytes of the script arena, taken once and kept for the process.
constexpr uint32_t kArenaSize = 0x500000;
// Blocks this size and above go to the engine heap.
constexpr uint32_t kArenaBlockLimit = 4096;

// Builds the state (tearing any old one down first). Engine start passes
// (false, true); a main-script change (true, true); the resource framer
// (false, false). False when the state could not be made.
bool Initialize(bool bRunSystemFile, bool bRunEngineScript);
lua_State* GetLuaState();
bool IsInitialized();
// True while the teardown runs.
bool IsShuttingDown();
void SetShuttingDown(bool shuttingDown);
// The preference "Use Agent Metatables".
bool UseAgentMetatables();
void SetUseAgentMetatables(bool use);
// The flag handed to the next state as the global `sceneOpenedFromTool`.
void SetSceneOpenedFromTool(bool opened);

// lua_pcallk of the function at `functionIndex` with every value above it,
// all results kept; on failure the error is reported and popped. True on
// success.
bool PCall(lua_State* L, int functionIndex);
bool PCallN(lua_State* L, int argumentCount, int resultCount);
// luaL_unref on the engine state's registry (nothing without a state).
void ReleaseReference(int reference);

// The script allocator's figures.
struct MemoryStats {
    uint32_t mArenaBytesInUse = 0;
    uint32_t mArenaCapacity = 0;
    uint64_t mHeapBytes = 0;        // taken from the engine heap directly
    uint64_t mHeapBlocks = 0;
};
MemoryStats GetMemoryStats();
// Heap bytes above 0x4FFFFF, or the arena at least 80 % used.
bool IsUnderMemoryPressure();
// The lua_Alloc of the engine state (no user data).
void* ScriptAllocate(void* userData, void* block, size_t oldSize, size_t newSize);

// Interned field names: registry references to these strings, made at set-up.
enum FieldName : int32_t {
    eField_ScriptObject,   // "__ScriptObject"
    eField_X,
    eField_Y,
    eField_Z,
    eField_W,
    eField_R,
    eField_G,
    eField_B,
    eField_A,
    eField_Code,
    eField_Type,
    eField_Controller,
    eField_Agent,
    eField_AgentName,
    eField_Yaw,
    eField_Pitch,
    eField_Min,
    eField_Max,
    kFieldNameCount
};
// Pushes the interned string (lua_rawgeti on the registry).
void PushFieldName(lua_State* L, FieldName field);

// The built-in metatables, each kept by a registry reference.
enum MetaTable : int32_t {
    eMeta_Vector3,
    eMeta_ScriptObject,
    eMeta_PropertySet,
    eMeta_Agent,
    eMeta_Container,
    eMeta_ContainerIterator,
    eMeta_Symbol,
    eMeta_GarbageCollectedScriptObject,
    kMetaTableCount
};
void PushMetaTable(lua_State* L, MetaTable table);
// lua_topointer of the Vector3 metatable, for fast type tests.
const void* GetVector3MetaTableIdentity();
// The script-thread table: the metatable of every thread object.
void PushThreadTable(lua_State* L);
const void* GetThreadTableIdentity();

// ---- Reports and errors (ScriptErrors.cpp) ---------------------------------

// A console line at `level` under `label`; the text starts with the name of
// the script function running on L (when there is one), then ": ".
void Report(lua_State* L, int32_t level, const char* label, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void ReportV(lua_State* L, int32_t level, const char* label, const char* format, va_list args);
// Level 0 under "ScriptError" / "ScriptOutput".
void ReportScriptError(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ReportScriptOutput(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reports seen per label since the process started (tests and tools).
uint32_t GetReportCount(const char* label);
// The name of the C function running on L ("" when none): the location of
// reports.
String GetErrorLocation(lua_State* L);
// The error value at `index` as one line: "<file>:<line>: <message>" for a
// rich error (the chunk name without its "@"), the text of a string, else
// what kind of value it is.
String GetErrorText(lua_State* L, int index);
// A table as one line: the text of its __tostring when `bRunToString` and it
// has one that gives a text (run in a protected call), else its own fields,
// one level deep, read raw ("{code = 5, what = \"lamp\"}").
String DescribeTable(lua_State* L, int index, bool bRunToString);
// A "ScriptError" report of the error value on the top of the stack, which
// stays there: an error the engine takes from a call is never dropped unseen.
void ReportErrorValue(lua_State* L);
// Leaves a rich error {message, file, line} on the stack.
void MakeRichError(lua_State* L, const String& message, const String& file, int32_t line);
bool GetRichError(lua_State* L, int index, String& message, String& file, int32_t& line);
// The lua_atpanic handler.
int Panic(lua_State* L);

// ---- Values (ScriptValues.cpp, ScriptVector.cpp) ----------------------------

// Readers: failures are reported under "ScriptError" and give the empty value.
Ptr<ScriptObject> GetScriptObject(lua_State* L, int index, bool bSilent = false);
Symbol GetSymbol(lua_State* L, int index);
// Null when the argument is no Vector3; a table or string argument is
// replaced in place by the new Vector3 userdata.
Vector3* GetVector3(lua_State* L, int index);
Vector2 GetVector2(lua_State* L, int index);
Quaternion GetQuaternion(lua_State* L, int index);
Color GetColor(lua_State* L, int index);
Polar GetPolar(lua_State* L, int index);
TRange<float> GetRange(lua_State* L, int index);
HandleBase GetHandle(lua_State* L, int index);
HandleBase GetCachedHandle(const String& addressText, MetaClassDescription* type);
String ToString(lua_State* L, int index);
// The Symbol of a script's text, the text kept for messages (SymbolTexts).
Symbol SymbolOfText(const String& text);
// Plain argument readers of the general functions, silent: a number is what
// Lua converts to one, else 0; the integers are truncated toward zero and
// held to their range (NaN gives 0); a text is a string or a number's text,
// else empty.
float GetNumber(lua_State* L, int index);
int32_t GetInt32(lua_State* L, int index);
int64_t GetInt64(lua_State* L, int index);
String GetText(lua_State* L, int index);
// An optional flag: the fallback when absent or nil, else Lua's truth.
bool GetFlag(lua_State* L, int index, bool fallback);
// True for a string or a Symbol.
bool IsName(lua_State* L, int index);
// Answers of the general functions: each clears the stack, pushes its result
// (if any) and gives the count of results.
int ReturnNothing(lua_State* L);
int ReturnNil(lua_State* L);
int ReturnBool(lua_State* L, bool value);
int ReturnNumber(lua_State* L, float value);
int ReturnInteger(lua_State* L, int64_t value);
int ReturnText(lua_State* L, const String& text);
bool IsString(lua_State* L, int index);
bool IsSymbol(lua_State* L, int index);
bool IsVector3(lua_State* L, int index);
bool IsScriptObjectValue(lua_State* L, int index);
// 0, 1, 2, 3 give 1, 2, 3, 4; anything else is reported and gives 0.
int32_t GetEnumFromIndex(lua_State* L, int index);
void PushDlgObjectId(lua_State* L, uint64_t id);
void GetDlgObjectRef(lua_State* L, int index, uint64_t& id, Symbol& name);

// Pushers.
// The whole text, zero bytes included.
void PushText(lua_State* L, const String& text);
void PushSymbol(lua_State* L, Symbol symbol);
void PushVector3(lua_State* L, const Vector3& value);
void PushVector2(lua_State* L, const Vector2& value);
void PushQuaternion(lua_State* L, const Quaternion& value);
void PushColor(lua_State* L, const Color& value);
void PushPolar(lua_State* L, const Polar& value);
void PushRange(lua_State* L, const TRange<float>& value);
// Pushes any described value; a null value or type pushes nil. Answers the
// script object it pushed, if any.
Ptr<ScriptObject> PushValue(lua_State* L, const void* value, MetaClassDescription* type);
// False when PushValue would bind a script object to the value's address
// rather than push a Lua value or a handle.
bool IsPushedAsValue(MetaClassDescription* type);
// Converts the script value at `index` into `destination` of `type`.
bool GetValue(lua_State* L, int index, void* destination, MetaClassDescription* type);

// A Symbol for messages: the text of a string on L's stack (the running
// function's arguments) that hashes to it, else the text a script gave it
// earlier, else the Symbol in decimal.
String GetSymbolText(lua_State* L, Symbol symbol);
// Property keys read and written from scripts.
void PushPropertyValue(lua_State* L, PropertySet* set, Symbol key, bool bReport);
void PushPropertyValue(lua_State* L, const HandleBase& set, Symbol key, bool bReport);
void SetPropertyValue(lua_State* L, PropertySet* set, Symbol key, int valueIndex);
void SetPropertyValue(lua_State* L, const HandleBase& set, Symbol key, int valueIndex);

// ---- Handles (ScriptHandles.cpp) --------------------------------------------

// Pushes the script object of the handle's record and answers the new stack
// top; an empty handle pushes nothing and answers 0.
int PushHandle(lua_State* L, const HandleBase& handle);
// Pushes the handle's script object, or nil for an empty handle.
void PushHandleOrNil(lua_State* L, const HandleBase& handle);
// Pushes the record's script object (found or created); nil for null.
void PushHandleObject(lua_State* L, HandleObjectInfo* info);
// Agents and scenes, through the agent service (without it: reported, null).
// An agent: its name (text or Symbol), its script object, or the script
// object of a handle whose object is an agent (loaded first).
Agent* GetAgent(lua_State* L, int index);
// The same, silent: anything that names no live agent gives null.
Agent* ToAgent(lua_State* L, int index);
// Pushes the agent's script value; nil for null or without the agent service.
void PushAgent(lua_State* L, Agent* agent);
// A scene name (the scene type's extension added when it has none), a
// Symbol, or the script object of a scene handle.
HandleBase GetSceneHandle(lua_State* L, int index);
// The scene of GetSceneHandle (loaded on demand), or an agent's scene.
Scene* GetScene(lua_State* L, int index);

// ---- Loading (ScriptLoading.cpp) --------------------------------------------

// Lua status: 0 with the chunk pushed; 7 for a file problem ("Couldn't read
// file: %s", "Unencrypted: %s") or the status of lua_load, with the error
// value pushed.
constexpr int kStatusFileError = 7;
int LoadScriptFile(lua_State* L, const String& path);
// Loads and runs a script file; a file that cannot be loaded or fails while
// it runs is reported with its file (and line where one is known).
bool RunScriptFile(const String& name);
// True when a script of that name would be found (and tried) by RunScriptFile.
bool HasScriptFile(const String& name);
// True when the script is found in the game's own content, not in a
// data-only place such as the user's folder or a save bundle.
bool IsGameContentScript(const String& name);
// The main script to run at the next update, and the flag handed to it as
// the global `loaded`.
void SetNextScript(const String& name, bool bLoaded);
bool HasNextScript();
// Takes and clears the pending main script's name; false when none.
bool TakeNextScript(String& outName);
// The flag of the pending main script, cleared as it is read (set-up).
bool TakeLoadedFlag();
bool RunEngineScript();
bool RunSystemFile();
std::vector<String> ExecuteText(const String& code);
const String& GetCurrentScriptName();
void SetCurrentScriptName(const String& name);
// The agent set-up hooks: one registry reference per script file run.
const std::vector<int>& GetAgentSetupHooks();
void ReleaseAgentSetupHooks();
// Appends a reference to the value at `index`.
void AddAgentSetupHook(lua_State* L, int index);
// Drops the first hook whose value is raw-equal to the one at `index` and
// releases its reference; false when none is.
bool RemoveAgentSetupHook(lua_State* L, int index);
// Compiles source text only (a binary chunk is refused: Lua 5.2 has no
// bytecode verifier); the status of lua_load, with the chunk or the error
// value pushed. Every text the engine compiles goes through here.
int LoadText(lua_State* L, const char* text, size_t length, const char* chunkName);
// LoadText of a text whose chunk name is the text itself; on failure pops
// the message.
bool LoadBuffer(lua_State* L, const char* text, size_t length);
// The replaced globals and the module searcher.
int LuaSearcher(lua_State* L);
int LuaDoFile(lua_State* L);
int LuaLoadFile(lua_State* L);
// The file form of a script: source text gets the tag "\x1bLEo" before it, a
// binary chunk ("\x1bLua...") has its first four bytes replaced by "\x1bLEn";
// then the bytes after the tag, cut down to whole 8-byte blocks, are
// enciphered with the shared key and the rest stays plain. A text already in
// file form comes back unchanged. Empty when there is no cipher.
std::vector<uint8_t> EncipherScript(const void* data, size_t size);

// ---- Threads (ScriptThread.cpp) ---------------------------------------------

int ResumeThread(lua_State* L, ScriptThread* thread, int argumentCount, int resultCount, bool bWithFunction);
ScriptThread* StartThread(lua_State* L, int functionIndex, int resultCount);
ScriptThread* CallFunctionAt(lua_State* L, int functionIndex);
// The running thread takes the handler; without one it is disposed of (a
// handler still working is cancelled and kept until it is done).
void SleepOnHandler(lua_State* L, ScriptSleepHandler* handler);
void WaitOnController(lua_State* L, PlaybackController* controller);
// The running thread waits on the dialog execution; false (no wait) outside
// a thread and for an id that names no running execution.
bool WaitOnDlg(lua_State* L, int32_t instanceId);
// The same for a legacy dialog run (requested, pending or running).
bool WaitOnDialog(lua_State* L, int32_t dialogId);
void UpdateThreads(lua_State* L);
// While one is held, a thread whose wait ends is not resumed at once but by
// the next UpdateThreads: objects being torn down run no script.
class DeferredResumes {
public:
    DeferredResumes();
    ~DeferredResumes();
    DeferredResumes(const DeferredResumes&) = delete;
    DeferredResumes& operator=(const DeferredResumes&) = delete;
};
void KillAllThreads(lua_State* L);
int32_t CountLiveThreads();
// The coroutine being resumed at this moment, or null.
lua_State* GetResumingState();

// ---- Per-frame update, collector, calls (ScriptUpdate.cpp) -------------------

void Update();
enum CollectMode : int32_t {
    eCollect_Step = 0,
    eCollect_Full = 1,
    eCollect_Stop = 100,
    eCollect_Restart = 200,
    eCollect_StepWhileStopped = 300,
};
void CollectGarbage(int32_t mode);
bool IsCollectorStopped();

// A call queued from any thread, run on the main thread by the next update.
struct QueuedCall;
QueuedCall* NewQueuedCall(const String& functionName);
void QueueCallArgument(QueuedCall* call, const void* value, MetaClassDescription* type);
void QueueCall(QueuedCall* call);
void ClearQueuedCalls();
void RunQueuedCalls();

bool HasGlobalFunction(const String& name);
bool PushGlobalFunction(lua_State* L, const String& name, int* outIndex = nullptr);
int ReferenceFunction(const String& name);
// A registry reference of the global function of that name; 0, reported
// under "ScriptOutput", when the name holds no function.
int ReferenceGlobalFunction(const String& name);
void CallGlobalInThread(const String& name);
void CallGlobal(const String& name);
void CallRef(int reference, const String& argument);
void CallRefInThread(int reference, const String& argument);
void CallRefInThread2(int reference, const String& argument1, const String& argument2);
// A global function called with one text; reported when it is not one.
void CallGlobal(const String& name, const String& argument);
// The function a registry reference holds, started without arguments as a
// new script thread; false, silently, when it holds none.
bool TryCallRefInThread(int reference);
// Calls with one described value as the argument, pushed as PushValue
// pushes it (nil for a null value). The global runs as a new script thread;
// a missing global is reported as CallGlobalInThread reports it.
void CallGlobalInThread(const String& name, const void* value, MetaClassDescription* type);
// One described value handed to a script call.
struct CallArgument {
    const void* mpValue;
    MetaClassDescription* mpType;
};
// Starts the global function as a new script thread with the arguments,
// pushed as PushValue pushes them; false, silently, when Lua has no function
// of that name.
bool TryCallGlobalInThread(const String& name, std::initializer_list<CallArgument> arguments);
// A protected call of the function a reference holds. A reference that holds
// no function does nothing; a Lua error is reported under "ScriptError" with
// its message. True when the function ran to its end.
bool PCallRef(int reference, const void* value, MetaClassDescription* type);
// A protected call with one text; the text the function gives back, or
// empty when it gives none, holds no function or fails (silently).
String PCallRefForText(int reference, const String& argument);
// Input events: one event table {code, type, x, y, controller, agent,
// agentName}; `agent` is an engine agent or null.
void CallInputFunction(int reference, int32_t code, int32_t type, float x, float y, int32_t controller,
                       Agent* agent);
// The method is looked up in the table of `objectReference` (of `reference`
// when that is 0).
void CallInputMethod(int reference, int32_t code, int32_t type, float x, float y, int32_t controller,
                     Agent* agent, int objectReference, const String& methodName);

// ---- Teardown (ScriptShutdown.cpp) -------------------------------------------

// Safe without a state; repeatable.
void Shutdown();

}  // namespace ScriptManager
