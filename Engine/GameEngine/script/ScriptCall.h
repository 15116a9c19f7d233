#pragma once

// One call of a script function: the one way to read its arguments and give
// its answer, in the spirit of Lua's own checkers (`luaL_checknumber`,
// `luaL_optstring`). Script functions outside this folder never touch the
// Lua C API; they read and answer through this object.
//
// Arguments are numbered from 1. Three reader forms:
//   Get<Kind>(arg)            the argument is required: a missing or wrong one
//                             is reported under "ScriptError", naming the
//                             function and the argument, and gives the empty
//                             value (0, "", null, an empty handle);
//   Opt<Kind>(arg, fallback)  absent or nil gives the fallback silently; a
//                             wrong value is reported and gives the fallback;
//   To<Kind>(arg)             Lua's own conversion, silent: anything that
//                             does not convert gives the empty value.
// Readers never raise Lua errors; a bad argument never stops the script.
//
// The answer: a Return<Kind>(value) clears the stack, pushes the one result
// and gives the count to return. Several results: BeginResults(), then
// Push<Kind>(...) for each, then `return call.Results();`. Arrays and records
// are pushed with PushNewTable and filled with SetItem / SetField, which take
// the value pushed last.
//
// Main thread only, like the state.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/script/ScriptObjectPtr.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

struct lua_State;
class Agent;
class Scene;
class MetaClassDescription;
class PropertySet;
class PlaybackController;
class ScriptSleepHandler;
class ScriptThread;
class LuaRegistryRef;
class LUAFunction;
namespace ScriptInternal {
class ElementValue;
}
struct Vector2;
struct Vector3;
struct Quaternion;
struct Color;
struct Polar;
template <class T>
struct TRange;
template <class T>
class Handle;

// The kinds of script values, as Lua types them.
enum class ScriptKind : int32_t {
    None,      // no argument at that position
    Nil,
    Boolean,
    Number,
    String,
    Table,
    Function,
    Userdata,  // script objects, Symbols and vectors are userdata or tables
    Thread,
    LightUserdata,
};

class ScriptCall {
public:
    explicit ScriptCall(lua_State* L);
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;

    // The registered name of the running function ("" outside one).
    String GetFunctionName() const;

    // ---- Reports -------------------------------------------------------------

    // "<function>: <text>" under "ScriptError" (level 0).
    void Error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // "<function>: argument <arg>: <text>" under "ScriptError".
    void ArgError(int arg, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // "<function>: <text>" under "ScriptOutput".
    void Output(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // "<function>: <text>" at `level` under `label`.
    void Report(int32_t level, const char* label, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    // A resource argument as reports name it: the text the script gave, else
    // the file name of the handle it resolved to.
    String ResourceText(int arg, const HandleBase& resource) const;
    // "<function>: <resource> could not be loaded", the one wording of a
    // resource argument that does not load.
    void ReportNotLoaded(int arg, const HandleBase& resource) const;
    // The same, once per resource name in a run: for what plays a resource
    // again and again (a sound, a chore), where one line says enough.
    void ReportNotLoadedOnce(int arg, const HandleBase& resource) const;

    // ---- What was passed -----------------------------------------------------

    int Count() const;
    ScriptKind Kind(int arg) const;
    // The Lua name of the argument's type ("no value" when absent).
    const char* KindName(int arg) const;
    bool IsNone(int arg) const;
    // Absent or nil.
    bool IsNil(int arg) const;
    bool IsBoolean(int arg) const;
    // A number, or a string Lua converts to one.
    bool IsNumber(int arg) const;
    bool IsNumberValue(int arg) const;
    // A string, or a number (which Lua turns into text).
    bool IsString(int arg) const;
    bool IsStringValue(int arg) const;
    // The state the function runs on (a script thread's own, when it runs in one).
    lua_State* GetState() const { return L; }
    bool IsTable(int arg) const;
    bool IsFunction(int arg) const;
    bool IsSymbol(int arg) const;
    // A string or a Symbol.
    bool IsName(int arg) const;
    bool IsVector3(int arg) const;
    bool IsScriptObject(int arg) const;

    // ---- Plain values --------------------------------------------------------

    float ToNumber(int arg) const;
    // Truncated toward zero and held to the range; NaN gives 0.
    int32_t ToInt32(int arg) const;
    int64_t ToInt64(int arg) const;
    // A string or a number's text, else empty.
    String ToText(int arg) const;
    // Lua's truth: false only for nil, false and no value.
    bool ToBool(int arg) const;
    // Any value as `tostring` gives it.
    String ToDisplayText(int arg) const;

    float GetNumber(int arg) const;
    int32_t GetInt32(int arg) const;
    int64_t GetInt64(int arg) const;
    String GetText(int arg) const;
    bool GetBool(int arg) const;

    float OptNumber(int arg, float fallback) const;
    // A duration in seconds, as GetNumber and OptNumber read a number, but
    // NaN reads as 0: what waits on it happens at once.
    float GetSeconds(int arg) const;
    float OptSeconds(int arg, float fallback) const;
    // A level (a time, length, rate, weight or volume) as GetNumber reads
    // it, unless it is NaN: a NaN is reported ("NaN is no <what>") and
    // answers false, and the caller changes nothing.
    bool GetNumberNotNaN(int arg, const char* what, float& out) const;
    // The silent forms: anything that is no number reads as 0 (what Lua's
    // conversion gives), without a report; a NaN is still reported.
    float ToSeconds(int arg) const;
    bool ToNumberNotNaN(int arg, const char* what, float& out) const;
    // The same report for a value read otherwise: true (reported) when the
    // value is NaN.
    bool ReportNaN(int arg, float value, const char* what) const;
    int32_t OptInt32(int arg, int32_t fallback) const;
    int64_t OptInt64(int arg, int64_t fallback) const;
    String OptText(int arg, const String& fallback) const;
    // Lua's truth of a present value; the fallback when absent or nil.
    bool OptBool(int arg, bool fallback) const;

    // A Symbol or a name text.
    Symbol GetSymbol(int arg) const;
    Symbol OptSymbol(int arg, Symbol fallback) const;

    // 0, 1, 2, 3 give 1, 2, 3, 4; anything else is reported and gives 0.
    int32_t GetEnumFromIndex(int arg) const;

    // ---- Maths values --------------------------------------------------------

    // A Vector3 userdata, or a table or text that converts (replaced in
    // place by the Vector3); reported and zero otherwise.
    Vector3 GetVector3(int arg) const;
    // The same with the outcome: false (reported, `out` untouched) when the
    // argument does not convert.
    bool GetVector3(int arg, Vector3& out) const;
    // Silent form: false (and `out` untouched) when the argument does not
    // convert.
    bool ToVector3(int arg, Vector3& out) const;
    Vector2 GetVector2(int arg) const;
    Quaternion GetQuaternion(int arg) const;
    Color GetColor(int arg) const;
    Polar GetPolar(int arg) const;
    TRange<float> GetRange(int arg) const;

    // ---- Engine objects ------------------------------------------------------

    // A resource: a name (the type's extension added to a bare name), a
    // Symbol, or the script object of a handle. Never loads. A name of a
    // known type gets the registry's record for it even when nothing of that
    // name exists yet; a Symbol, or a name of no known type, finds only a
    // record that exists. Null type: the type by the name's extension.
    // Absent or nil gives an empty handle.
    HandleBase GetHandle(int arg, MetaClassDescription* type = nullptr) const;
    template <class T>
    Handle<T> GetHandleOf(int arg) const;
    // A property set by name or handle, loaded on demand; null when absent,
    // nil or not loadable.
    PropertySet* GetPropertySet(int arg) const;
    Handle<PropertySet> GetPropertySetHandle(int arg) const;
    // An agent by name, script object or handle; reported and null otherwise.
    Agent* GetAgent(int arg) const;
    // Null silently when absent or nil.
    Agent* OptAgent(int arg) const;
    // Null silently for anything that names no live agent.
    Agent* ToAgent(int arg) const;
    // A scene by name, Symbol or handle (loaded on demand), or an agent's
    // scene; null when there is none.
    Scene* GetScene(int arg) const;
    HandleBase GetSceneHandle(int arg) const;
    // The script object of the argument; reported and null for anything else
    // unless silent.
    Ptr<ScriptObject> GetScriptObject(int arg, bool bSilent = false) const;
    PlaybackController* GetController(int arg) const;
    // Converts the argument into `destination` of `type`; false when it does
    // not convert.
    bool GetValue(int arg, void* destination, MetaClassDescription* type) const;

    // Container elements and keys: the argument read into a new value of the
    // holder's type; false when it does not convert.
    bool ReadElementValue(int arg, ScriptInternal::ElementValue& value) const;

    // A dialog object, silently: "dlg_id: <number>" sets the id, another
    // text (but not one in the braced GUID form) or a Symbol sets the name;
    // anything else sets neither.
    void ToDlgObjectRef(int arg, uint64_t& id, Symbol& name) const;

    // ---- Tables --------------------------------------------------------------

    // The length of an array argument (0 for anything else).
    int32_t GetArrayLength(int arg) const;
    // The texts of an array argument's items, in order (non-text items give
    // empty texts); empty for anything but a table.
    std::vector<String> GetTextArray(int arg) const;
    // Calls visit(keySlot, valueSlot) for every pair of a table argument;
    // both slots are readable like arguments during the visit. The order is
    // Lua's.
    template <class Visit>
    void ForEachPair(int arg, Visit visit) const;
    // Pushes t[position] of a table argument to a new slot and answers the
    // slot; the slot stays until the next answer.
    int GetItem(int arg, int32_t position) const;
    int GetField(int arg, const char* key) const;

    // Like ForEachPair, but stops at the first pair for which visit(keySlot,
    // valueSlot) answers true and answers its key slot (the value above it;
    // both stay until the next answer); 0 when no pair did.
    template <class Visit>
    int FindPair(int arg, Visit visit) const;
    // Lua's `==` of two slots, metamethods included.
    bool AreEqual(int slotA, int slotB) const;
    // For functions added to Lua's own libraries, which fail as Lua's do: an
    // argument that is no table raises Lua's argument error ("bad argument
    // #1 to 'find' (table expected, got number)"), the one reader that
    // raises.
    void CheckTable(int arg) const;

    // ---- Functions and threads -----------------------------------------------

    // Starts the function argument as a new script thread with the arguments
    // after it; null when it is no function.
    ScriptThread* StartThread(int arg) const;
    // Starts a new script thread that only waits on the handler (which it
    // takes) and ends once the handler is done: the handler's Poll runs
    // every frame on the main thread. Null when no thread can be made; the
    // handler is then cancelled and deleted.
    ScriptThread* StartWaitingThread(ScriptSleepHandler* handler) const;
    // The running thread waits: on a handler (which it takes), a controller
    // or a dialog; the function then answers `return call.Yield();`.
    void SleepOn(ScriptSleepHandler* handler) const;
    void WaitOnController(PlaybackController* controller) const;
    // False when nothing waits: outside a thread, or no execution runs with
    // the id.
    bool WaitOnDlg(int32_t instanceId) const;
    // The same for a legacy dialog run.
    bool WaitOnDialog(int32_t dialogId) const;
    int Yield() const;

    // A counted reference to a function argument, or to the global function
    // that a text argument names; empty, silently, for anything else.
    LuaRegistryRef ToFunctionRef(int arg) const;
    // A plain registry reference (luaL_ref) to any argument, which the caller
    // owns and gives back with ScriptManager::ReleaseReference; -1 for nil.
    int32_t TakeRegistryReference(int arg) const;
    // Whether the registry reference holds the argument's value (raw equality).
    bool IsReferenceTo(int32_t reference, int arg) const;
    // The script thread this call runs on (null on the main state).
    ScriptThread* GetRunningThread() const;
    // A thread object argument: null, silently, for anything that names no
    // live thread.
    ScriptThread* ToThread(int arg) const;
    // The same, but a value that is neither nil nor a thread object (live or
    // not) is reported.
    ScriptThread* GetThread(int arg) const;
    // Ends the thread; it never resumes.
    void KillThread(ScriptThread* thread) const;
    // The agent set-up hooks: a function argument is added; the first hook
    // holding the argument itself is removed (false when none does).
    void AddAgentSetupHook(int arg) const;
    bool RemoveAgentSetupHook(int arg) const;
    // Points the callback at the function argument, or at the global that a
    // text argument names; false when that gives no value.
    bool BindFunction(int arg, LUAFunction& function) const;

    // ---- The answer ----------------------------------------------------------

    int Return() const;
    int ReturnNil() const;
    int ReturnBool(bool value) const;
    int ReturnNumber(float value) const;
    int ReturnInteger(int64_t value) const;
    int ReturnText(const String& text) const;
    int ReturnText(const char* text) const;
    int ReturnSymbol(Symbol symbol) const;
    int ReturnVector3(const Vector3& value) const;
    int ReturnVector2(const Vector2& value) const;
    int ReturnQuaternion(const Quaternion& value) const;
    int ReturnColor(const Color& value) const;
    // Nil for an empty handle.
    int ReturnHandle(const HandleBase& handle) const;
    // Nil for null.
    int ReturnAgent(Agent* agent) const;
    int ReturnValue(const void* value, MetaClassDescription* type) const;
    // The arguments as they stand (after any in-place conversions), plus
    // whatever was pushed after them.
    int ReturnArguments() const;

    // Clears the stack for several results.
    void BeginResults();
    // The count of values pushed since BeginResults.
    int Results() const;

    void PushNil() const;
    void PushBool(bool value) const;
    void PushNumber(float value) const;
    void PushInteger(int64_t value) const;
    void PushText(const String& text) const;
    void PushText(const char* text) const;
    void PushSymbol(Symbol symbol) const;
    void PushVector3(const Vector3& value) const;
    void PushVector2(const Vector2& value) const;
    void PushQuaternion(const Quaternion& value) const;
    void PushColor(const Color& value) const;
    void PushHandle(const HandleBase& handle) const;
    void PushAgent(Agent* agent) const;
    // Answers the script object pushed, if any.
    Ptr<ScriptObject> PushValue(const void* value, MetaClassDescription* type) const;
    // "dlg_id: " followed by the id in unsigned decimal.
    void PushDlgObjectId(uint64_t id) const;
    // The value a registry reference holds; nil when it is empty.
    void PushReference(const LuaRegistryRef& reference) const;
    // A copy of an argument (or of any readable slot).
    void PushCopy(int slot) const;
    void PushNewTable(int32_t arrayCount = 0, int32_t fieldCount = 0) const;
    // Pops the value pushed last into table[position] of the table below it.
    void SetItem(int32_t position) const;
    // Pops the value pushed last into table[key] of the table below it.
    void SetField(const char* key) const;
    // Pushes an array of `count` items, push(i) pushing item i (from 0).
    template <class PushItem>
    void PushArray(int32_t count, PushItem push) const;
    template <class PushItem>
    int ReturnArray(int32_t count, PushItem push);

    // A Symbol for messages, by the text an argument gave it where one did.
    String SymbolText(Symbol symbol) const;
    // Property keys read and written from scripts.
    void PushPropertyValue(PropertySet* set, Symbol key, bool bReport) const;
    void SetPropertyValue(PropertySet* set, Symbol key, int valueArg) const;

    // The one result is a copy of an argument or of a readable slot.
    int ReturnCopy(int slot) const;
    // A thread's object; nil for null.
    void PushThread(ScriptThread* thread) const;
    // Makes room for `count` more pushes (beyond the few every call has);
    // raises Lua's stack overflow error when the stack cannot grow.
    void ReserveSlots(int count) const;
    // Room on the stack for `count` more results; false (nothing changed)
    // when the state cannot grow that far.
    bool ReserveResults(int32_t count) const;
    // A value held by the container of the script object `container` (nil
    // for none); an object value keeps the container's owner loaded.
    void PushContainerValue(const ScriptObject* container, const void* value, MetaClassDescription* type) const;

private:
    // Pushes key and value of the next pair after the key on top; false at
    // the end (ForEachPair).
    bool NextPair(int table) const;
    void PopSlots(int count) const;
    int Top() const;
    void ReportArgument(int arg, const char* expected) const;
    // Reports the argument unless it fits; answers bFits.
    bool Expect(int arg, bool bFits, const char* expected) const;
    // `out` := value unless it is NaN (reported, false).
    bool KeepNotNaN(int arg, float value, const char* what, float& out) const;
    bool ConvertsToVector3(int arg) const;

    lua_State* L;
    int mResultBase = 0;
};

template <class T>
Handle<T> ScriptCall::GetHandleOf(int arg) const {
    Handle<T> handle;
    handle.Assign(GetHandle(arg, ::GetMetaClassDescription<T>()));
    return handle;
}

template <class Visit>
void ScriptCall::ForEachPair(int arg, Visit visit) const {
    if (!IsTable(arg))
        return;
    PushNil();
    const int key = Top();
    while (NextPair(arg)) {
        visit(key, key + 1);
        // The value and whatever the visit left above it; the key stays for
        // the next step.
        PopSlots(Top() - key);
    }
}

template <class Visit>
int ScriptCall::FindPair(int arg, Visit visit) const {
    if (!IsTable(arg))
        return 0;
    PushNil();
    const int key = Top();
    while (NextPair(arg)) {
        if (visit(key, key + 1))
            return key;
        PopSlots(1);
    }
    return 0;
}

template <class PushItem>
void ScriptCall::PushArray(int32_t count, PushItem push) const {
    PushNewTable(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        push(i);
        SetItem(i + 1);
    }
}

template <class PushItem>
int ScriptCall::ReturnArray(int32_t count, PushItem push) {
    BeginResults();
    PushArray(count, push);
    return Results();
}
