#pragma once

// Calls between the script runtime's own files.

#include "GameEngine/script/ScriptObjectPtr.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
class Agent;
class ScriptObject;
class MetaClassDescription;
class Random;
class BlockPool;
class ContainerInterface;

namespace ScriptInternal {

// Metatable fields, set on the table at `tableIndex` during set-up
// (ScriptVector.cpp).
void SetVector3MetaMethods(lua_State* L, int tableIndex);
void SetSymbolMetaMethods(lua_State* L, int tableIndex);
// Raw reads and writes of an interned numeric field (ScriptManager::FieldName);
// a missing or non-numeric field reads as 0.
float GetNumberField(lua_State* L, int tableIndex, int32_t field);
void SetNumberField(lua_State* L, int tableIndex, int32_t field, float value);
// Pushes the script object of (object, type), found or created, and answers
// it; nil and null when either is null (ScriptValues.cpp).
Ptr<ScriptObject> PushScriptObject(lua_State* L, void* object, MetaClassDescription* type);

// Makes the rich errors' metatable of a new state (ScriptErrors.cpp): rich
// errors are then told by its identity, which reading an error (perhaps
// outside any protected call, perhaps with no memory left) never allocates.
void MakeRichErrorMetaTable(lua_State* L);

// The answer of load, loadstring and loadfile to a load's `status` (the
// chunk or the message on top): the chunk, its first upvalue set to the
// value at `environment` when that is not 0; or nil and the message
// (ScriptLoading.cpp).
int AnswerLoadedChunk(lua_State* L, int status, int environment);

// The replaced math.random / math.randomseed (ScriptManager.cpp).
int MathRandom(lua_State* L);
int MathRandomSeed(lua_State* L);

// The queued-call lock is taken only to swap the list out (ScriptUpdate.cpp).
uint32_t GetQueuedCallCount();
// Lets the next collector step run at once, as if the last one were long
// ago (tests).
void ResetCollectorClock();

// The script object whose table is at `index` (its hidden "__ScriptObject"
// userdata), or null for anything else (ScriptObject.cpp).
ScriptObject* ToScriptObject(lua_State* L, int index);
// The "__gc" of a released script object's userdata (ScriptObject.cpp).
void OnScriptObjectCollected(ScriptObject* object);
// The "__gc" of any hidden userdata: a released object is collected, a weakly
// held one is queued for release once no userdata names it (ScriptObject.cpp).
void OnHiddenFieldCollected(ScriptObject* object);
// True for the agent type of the agent hooks (and types derived from it).
bool IsAgentType(const MetaClassDescription* type);
// Pushes the table of an agent's property-set handle; nil when it has none.
void PushAgentProperties(lua_State* L, Agent* agent);
// Records of the folder's named pools: null without the pool or a block.
void* AllocPooled(BlockPool* pool, size_t size, const char* tag);
void FreePooled(BlockPool* pool, void* block);

// ---- Nesting of calls into scripts (ScriptManager.cpp) ----

// A script can make the engine call scripts again before it returns (a
// dialog end callback that runs and stops a dialog), and that call can do
// the same. Every call the engine makes into a script holds one level of
// nesting while it runs; at this depth the next call is refused and not run.
// Games nest their callbacks a few levels deep. A level of the dialog and
// camera callbacks takes about 22 KB of C++ stack in the sanitized build, so
// the bound keeps the nesting within a fifth of the 8 MB the game's thread
// has, leaving the rest for what each level runs.
constexpr int32_t kMaxCallNesting = 64;

// One level of nesting, held for the length of a call into scripts.
class CallNesting {
public:
    CallNesting();
    ~CallNesting();
    CallNesting(const CallNesting&) = delete;
    CallNesting& operator=(const CallNesting&) = delete;
};
// True when one more call would pass the bound.
bool IsCallNestingFull();
// The "ScriptError" report of a call refused at the bound: it names the
// function at `functionIndex` of L, or `what` when that is given.
void ReportRefusedCall(lua_State* L, int functionIndex, const char* what = nullptr);

// The status of a protected call refused at the bound.
constexpr int kStatusRefused = -1;
// lua_pcallk of the function below the top `argumentCount` values, with one
// level of nesting held; Lua's status, with the error value on the stack on
// failure. A call refused at the bound is reported (ReportRefusedCall), its
// function and arguments give way to the report's text as the error value,
// and the status is kStatusRefused.
int ProtectedCall(lua_State* L, int argumentCount, int resultCount, const char* what = nullptr);

// ---- The state's own pieces (ScriptManager.cpp, ScriptAllocator.cpp) ----

// Takes the script arena from the engine heap on first use; false when the
// heap cannot give it.
bool EnsureScriptArena();
// The one generator behind math.random and the script random functions.
Random& GetRandom();
// Teardown: drops the thread table's, the interned names' and the
// metatables' registry references, then closes the state.
void ReleaseStateReferences(lua_State* L);
void CloseState();

// ---- Container elements (ScriptObjectMetaMethods.cpp) ----

// A value of a described type read from the stack into a new object, which
// dies with the holder. A null type reads nothing.
class ElementValue {
public:
    explicit ElementValue(MetaClassDescription* type) : mpType(type) {}
    ~ElementValue();
    ElementValue(const ElementValue&) = delete;
    ElementValue& operator=(const ElementValue&) = delete;

    // False when the value does not convert (or there is no type).
    bool Read(lua_State* L, int index);
    void* Get() const { return mpValue; }

private:
    MetaClassDescription* mpType;
    void* mpValue = nullptr;
};

// Pushes a value held by the container of `container` (nil for none); an
// object value keeps the container's owner set loaded while its script object
// lives.
void PushContainerValue(lua_State* L, const ScriptObject* container, const void* value, MetaClassDescription* type);

// The first element whose name (a keyed container's key text) has exactly
// these bytes, or -1.
int32_t FindElementByKeyText(ContainerInterface* container, const char* text, size_t length);

}  // namespace ScriptInternal
