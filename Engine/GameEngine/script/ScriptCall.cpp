// The argument reader and answer of script functions, over the Lua C API and
// the script manager's conversions.

#include "GameEngine/script/ScriptCall.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/script/ScriptThread.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

// Size in bytes of the buffer Format fills, terminator included, so a formatted text keeps at most
// 1023 characters and the rest is cut.
constexpr size_t kReportLength = 1024;

// Consumes args: afterwards the caller may only end the list, not read from it again.
String Format(const char* format, va_list args) {
    char text[kReportLength];
    std::vsnprintf(text, sizeof(text), format, args);
    return String(text);
}

}  // namespace

// Keeps just the pointer, so the state must outlive this object; the slot numbers taken below
// refer to whatever is on its stack at that moment.
ScriptCall::ScriptCall(lua_State* state) : L(state) {}

String ScriptCall::GetFunctionName() const { return ScriptManager::GetErrorLocation(L); }

// ---- Reports -----------------------------------------------------------------

void ScriptCall::Error(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    ScriptManager::ReportV(L, 0, "ScriptError", format, args);
    va_end(args);
}

// Formats in two steps: the caller's text first, then that text as a plain %s argument. A percent
// sign that came in with a script value is therefore printed and not taken as a format; a type
// name foo%d ends up as "argument 3: no type is named foo%d".
void ScriptCall::ArgError(int arg, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    const String text = Format(format, args);
    va_end(args);
    ScriptManager::Report(L, 0, "ScriptError", "argument %d: %s", arg, text.c_str());
}

void ScriptCall::Output(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    ScriptManager::ReportV(L, 0, "ScriptOutput", format, args);
    va_end(args);
}

void ScriptCall::Report(int32_t level, const char* label, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    ScriptManager::ReportV(L, level, label, format, args);
    va_end(args);
}

// Picks the most telling text for a message: the string the script wrote, else the resource's own
// name when it has a non-empty one, else the display form of the argument.
String ScriptCall::ResourceText(int arg, const HandleBase& resource) const {
    if (IsStringValue(arg))
        return ToText(arg);
    if (const HandleObjectInfo* const info = resource.GetHandleObjectInfo(); info && !info->GetName().IsEmpty())
        return info->GetNameText();
    return ToDisplayText(arg);
}

void ScriptCall::ReportNotLoaded(int arg, const HandleBase& resource) const {
    Report(0, nullptr, "%s could not be loaded", ResourceText(arg, resource).c_str());
}

void ScriptCall::ReportNotLoadedOnce(int arg, const HandleBase& resource) const {
    // Shared by the whole process and never emptied, so a text is reported once per run, not once
    // per script or call site. The key is the checksum of the text, which means two texts with
    // equal checksums count as one.
    static std::mutex sLock;
    static std::set<uint64_t> sReported;
    {
        // The lock covers the lookup and insertion in one step, so two threads cannot both find
        // the text new; its scope ends before the report is written.
        const std::lock_guard<std::mutex> lock(sLock);
        if (!sReported.insert(Symbol(ResourceText(arg, resource)).GetCRC()).second)
            return;
    }
    ReportNotLoaded(arg, resource);
}

void ScriptCall::ReportArgument(int arg, const char* expected) const {
    ArgError(arg, "%s expected, got %s", expected, KindName(arg));
}

// Hands bFits back unchanged, which lets the Opt readers put the test, the report and the choice
// of the fallback into one condition.
bool ScriptCall::Expect(int arg, bool bFits, const char* expected) const {
    if (!bFits)
        ReportArgument(arg, expected);
    return bFits;
}

// ---- What was passed ---------------------------------------------------------

int ScriptCall::Count() const { return lua_gettop(L); }

// Same number as Count, but meant for use after pushes: it is then the absolute slot of the value
// pushed last.
int ScriptCall::Top() const { return lua_gettop(L); }

// A slot past the top falls to the default and gives None, which keeps a missing argument apart
// from an explicit nil.
ScriptKind ScriptCall::Kind(int arg) const {
    switch (lua_type(L, arg)) {
    case LUA_TNIL: return ScriptKind::Nil;
    case LUA_TBOOLEAN: return ScriptKind::Boolean;
    case LUA_TLIGHTUSERDATA: return ScriptKind::LightUserdata;
    case LUA_TNUMBER: return ScriptKind::Number;
    case LUA_TSTRING: return ScriptKind::String;
    case LUA_TTABLE: return ScriptKind::Table;
    case LUA_TFUNCTION: return ScriptKind::Function;
    case LUA_TUSERDATA: return ScriptKind::Userdata;
    case LUA_TTHREAD: return ScriptKind::Thread;
    default: return ScriptKind::None;
    }
}

// For a missing argument Lua's name is "no value", so a report can read "argument 2: number
// expected, got no value".
const char* ScriptCall::KindName(int arg) const { return lua_typename(L, lua_type(L, arg)); }

bool ScriptCall::IsNone(int arg) const { return lua_isnone(L, arg); }
// True for a missing argument as well as for nil, so optional arguments can be left out or passed
// as nil with the same effect; IsNone tells the two apart.
bool ScriptCall::IsNil(int arg) const { return lua_isnoneornil(L, arg); }
bool ScriptCall::IsBoolean(int arg) const { return lua_isboolean(L, arg); }
// Follows Lua's coercion: the string "12" counts as a number here, while IsNumberValue accepts
// real numbers only.
bool ScriptCall::IsNumber(int arg) const { return lua_isnumber(L, arg) != 0; }
bool ScriptCall::IsNumberValue(int arg) const { return lua_type(L, arg) == LUA_TNUMBER; }
// Numbers count as strings here because Lua converts them; IsStringValue is the strict test, used
// where a number must not pass for a name.
bool ScriptCall::IsString(int arg) const { return lua_isstring(L, arg) != 0; }
bool ScriptCall::IsStringValue(int arg) const { return lua_type(L, arg) == LUA_TSTRING; }
bool ScriptCall::IsTable(int arg) const { return lua_istable(L, arg); }
bool ScriptCall::IsFunction(int arg) const { return lua_isfunction(L, arg); }
bool ScriptCall::IsSymbol(int arg) const { return ScriptManager::IsSymbol(L, arg); }
bool ScriptCall::IsName(int arg) const { return ScriptManager::IsName(L, arg); }
bool ScriptCall::IsVector3(int arg) const { return ScriptManager::IsVector3(L, arg); }
bool ScriptCall::IsScriptObject(int arg) const { return ScriptManager::IsScriptObjectValue(L, arg); }

// ---- Plain values ------------------------------------------------------------

float ScriptCall::ToNumber(int arg) const { return ScriptManager::GetNumber(L, arg); }
int32_t ScriptCall::ToInt32(int arg) const { return ScriptManager::GetInt32(L, arg); }
int64_t ScriptCall::ToInt64(int arg) const { return ScriptManager::GetInt64(L, arg); }
String ScriptCall::ToText(int arg) const { return ScriptManager::GetText(L, arg); }
// Lua truth: nil, false and a missing argument are false, and everything else is true, including 0
// and the empty string.
bool ScriptCall::ToBool(int arg) const { return lua_toboolean(L, arg) != 0; }
// No argument at all reads as nil: the script manager's conversion would
// show whatever it pushed in its place.
String ScriptCall::ToDisplayText(int arg) const {
    return IsNone(arg) ? String("nil") : ScriptManager::ToString(L, arg);
}

// The checked form of ToNumber: a wrong or missing argument is reported and reads as 0, so the
// caller goes on with a usable value. The integer and text readers below work the same way.
float ScriptCall::GetNumber(int arg) const {
    if (!IsNumber(arg)) {
        ReportArgument(arg, "number");
        return 0.0f;
    }
    return ToNumber(arg);
}

int32_t ScriptCall::GetInt32(int arg) const {
    if (!IsNumber(arg)) {
        ReportArgument(arg, "number");
        return 0;
    }
    return ToInt32(arg);
}

int64_t ScriptCall::GetInt64(int arg) const {
    if (!IsNumber(arg)) {
        ReportArgument(arg, "number");
        return 0;
    }
    return ToInt64(arg);
}

String ScriptCall::GetText(int arg) const {
    if (!IsString(arg)) {
        ReportArgument(arg, "string");
        return String();
    }
    return ToText(arg);
}

// Only a missing argument is reported. An explicit nil reads as false without a word, and other
// kinds follow Lua truth.
bool ScriptCall::GetBool(int arg) const {
    if (IsNone(arg)) {
        ReportArgument(arg, "boolean");
        return false;
    }
    return ToBool(arg);
}

// A wrong value gives the fallback too, after its report.
float ScriptCall::OptNumber(int arg, float fallback) const {
    // The nil test comes first so that an omitted argument skips Expect and its report. With
    // fallback 1.5, nil gives 1.5 silently, a table gives 1.5 after a report, and the string "3"
    // gives 3.
    return IsNil(arg) || !Expect(arg, IsNumber(arg), "number") ? fallback : ToNumber(arg);
}
float ScriptCall::GetSeconds(int arg) const { return NaNToZero(GetNumber(arg)); }
// The NaN conversion runs on the chosen value, so the fallback passes through it too.
float ScriptCall::OptSeconds(int arg, float fallback) const { return NaNToZero(OptNumber(arg, fallback)); }

float ScriptCall::ToSeconds(int arg) const { return NaNToZero(ToNumber(arg)); }

// A value that is not a number is reported by GetNumber and read as 0, which is not NaN: the
// answer is then true and out is 0. False means NaN was passed.
bool ScriptCall::GetNumberNotNaN(int arg, const char* what, float& out) const {
    return KeepNotNaN(arg, GetNumber(arg), what, out);
}

// Makes no kind check and no report of its own for a value that is not a number; callers test the
// kind first if that matters.
bool ScriptCall::ToNumberNotNaN(int arg, const char* what, float& out) const {
    return KeepNotNaN(arg, ToNumber(arg), what, out);
}

// Writes out only on success, so a caller can preset it with a default that survives a refused
// NaN.
bool ScriptCall::KeepNotNaN(int arg, float value, const char* what, float& out) const {
    if (ReportNaN(arg, value, what))
        return false;
    out = value;
    return true;
}

// The parameter what completes the sentence and should be a bare noun: "duration" gives "argument
// 2: NaN is no duration".
bool ScriptCall::ReportNaN(int arg, float value, const char* what) const {
    if (!std::isnan(value))
        return false;
    ArgError(arg, "NaN is no %s", what);
    return true;
}

int32_t ScriptCall::OptInt32(int arg, int32_t fallback) const {
    return IsNil(arg) || !Expect(arg, IsNumber(arg), "number") ? fallback : ToInt32(arg);
}
int64_t ScriptCall::OptInt64(int arg, int64_t fallback) const {
    return IsNil(arg) || !Expect(arg, IsNumber(arg), "number") ? fallback : ToInt64(arg);
}
String ScriptCall::OptText(int arg, const String& fallback) const {
    return IsNil(arg) || !Expect(arg, IsString(arg), "string") ? fallback : ToText(arg);
}
bool ScriptCall::OptBool(int arg, bool fallback) const { return ScriptManager::GetFlag(L, arg, fallback); }

// A number passes the test too, since Lua counts it as a string. The empty Symbol given after a
// report is what the property handlers look for with IsEmpty before they touch a set.
Symbol ScriptCall::GetSymbol(int arg) const {
    if (!IsSymbol(arg) && !IsString(arg)) {
        ReportArgument(arg, "Symbol or name");
        return Symbol();
    }
    return ScriptManager::GetSymbol(L, arg);
}

Symbol ScriptCall::OptSymbol(int arg, Symbol fallback) const {
    if (IsNil(arg) || !Expect(arg, IsSymbol(arg) || IsString(arg), "Symbol or name"))
        return fallback;
    return ScriptManager::GetSymbol(L, arg);
}

int32_t ScriptCall::GetEnumFromIndex(int arg) const { return ScriptManager::GetEnumFromIndex(L, arg); }

// ---- Maths values ------------------------------------------------------------

// The script manager's reader reports what does not convert itself: only
// what converts is handed to it.
bool ScriptCall::ConvertsToVector3(int arg) const { return IsVector3(arg) || IsTable(arg) || IsStringValue(arg); }

// After a report the result is a default-constructed vector, which the caller cannot tell from a
// passed one; the overload with an out parameter answers whether the argument fitted.
Vector3 ScriptCall::GetVector3(int arg) const {
    if (!Expect(arg, ConvertsToVector3(arg), "Vector3"))
        return Vector3();
    return *ScriptManager::GetVector3(L, arg);
}

// On a wrong kind, out keeps the value it had.
bool ScriptCall::GetVector3(int arg, Vector3& out) const {
    if (!Expect(arg, ConvertsToVector3(arg), "Vector3"))
        return false;
    out = *ScriptManager::GetVector3(L, arg);
    return true;
}

// The silent twin of the reader above, for arguments that may well be something else.
bool ScriptCall::ToVector3(int arg, Vector3& out) const {
    if (!ConvertsToVector3(arg))
        return false;
    out = *ScriptManager::GetVector3(L, arg);
    return true;
}

// Unlike the Vector3 readers, these four and GetRange hand the argument to the manager with no
// kind check here.
Vector2 ScriptCall::GetVector2(int arg) const { return ScriptManager::GetVector2(L, arg); }
Quaternion ScriptCall::GetQuaternion(int arg) const { return ScriptManager::GetQuaternion(L, arg); }
Color ScriptCall::GetColor(int arg) const { return ScriptManager::GetColor(L, arg); }
Polar ScriptCall::GetPolar(int arg) const { return ScriptManager::GetPolar(L, arg); }
TRange<float> ScriptCall::GetRange(int arg) const { return ScriptManager::GetRange(L, arg); }

// ---- Engine objects ----------------------------------------------------------

HandleBase ScriptCall::GetHandle(int arg, MetaClassDescription* type) const {
    return type ? ScriptGetHandleOfType(L, arg, type) : ScriptManager::GetHandle(L, arg);
}

PropertySet* ScriptCall::GetPropertySet(int arg) const {
    // Nil gives null without asking for a handle. The handle is a temporary that ends with this
    // statement; callers that need it as well as the set take GetPropertySetHandle.
    return IsNil(arg) ? nullptr : GetPropertySetHandle(arg).Get();
}

Handle<PropertySet> ScriptCall::GetPropertySetHandle(int arg) const {
    return IsNil(arg) ? Handle<PropertySet>() : GetHandleOf<PropertySet>(arg);
}

// The cast checks nothing at run time, so it relies on the manager answering an agent or null. The
// same holds for ToAgent and GetScene.
Agent* ScriptCall::GetAgent(int arg) const { return static_cast<Agent*>(ScriptManager::GetAgent(L, arg)); }

Agent* ScriptCall::OptAgent(int arg) const { return IsNil(arg) ? nullptr : GetAgent(arg); }

Agent* ScriptCall::ToAgent(int arg) const { return static_cast<Agent*>(ScriptManager::ToAgent(L, arg)); }

Scene* ScriptCall::GetScene(int arg) const { return static_cast<Scene*>(ScriptManager::GetScene(L, arg)); }

HandleBase ScriptCall::GetSceneHandle(int arg) const { return ScriptManager::GetSceneHandle(L, arg); }

Ptr<ScriptObject> ScriptCall::GetScriptObject(int arg, bool bSilent) const {
    return ScriptManager::GetScriptObject(L, arg, bSilent);
}

// Null has two causes the caller cannot tell apart: the argument is no script object, or the
// object has no controller. The lookup is asked to be silent, and the controller is returned as a
// bare pointer.
PlaybackController* ScriptCall::GetController(int arg) const {
    const Ptr<ScriptObject> object = GetScriptObject(arg, true);
    return object ? object->GetPlaybackController() : nullptr;
}

// The destination is untyped, so it must point to a live object of exactly the type described.
bool ScriptCall::GetValue(int arg, void* destination, MetaClassDescription* type) const {
    return ScriptManager::GetValue(L, arg, destination, type);
}

bool ScriptCall::ReadElementValue(int arg, ScriptInternal::ElementValue& value) const { return value.Read(L, arg); }

// ---- Tables ------------------------------------------------------------------

int32_t ScriptCall::GetArrayLength(int arg) const { return IsTable(arg) ? int32_t(lua_rawlen(L, arg)) : 0; }

// Reads items 1 to the raw length; anything but a table has length 0 and gives an empty vector.
// Each item is popped before the next is fetched, which keeps the stack level, so a relative arg
// still names the table in every round.
std::vector<String> ScriptCall::GetTextArray(int arg) const {
    std::vector<String> texts;
    const int32_t length = GetArrayLength(arg);
    texts.reserve(size_t(length));
    for (int32_t i = 1; i <= length; ++i) {
        lua_rawgeti(L, arg, i);
        texts.push_back(ToText(-1));
        lua_pop(L, 1);
    }
    return texts;
}

// One step of a table walk. The caller pushes nil first, and each true answer leaves the key with
// its value on top; pop the value and keep the key for the next step. At the end the key is gone
// and nothing is left to pop.
bool ScriptCall::NextPair(int table) const { return lua_next(L, table) != 0; }

void ScriptCall::PopSlots(int count) const { lua_pop(L, count); }

// Pushes exactly one value in either case and answers its absolute slot, so the caller pops one
// slot whether or not the argument was a table. The access is raw and runs no metamethod.
int ScriptCall::GetItem(int arg, int32_t position) const {
    if (IsTable(arg))
        lua_rawgeti(L, arg, position);
    else
        lua_pushnil(L);
    return Top();
}

// Same stack contract as GetItem, but this access honours an __index metamethod and so may run
// script code.
int ScriptCall::GetField(int arg, const char* key) const {
    if (IsTable(arg))
        lua_getfield(L, arg, key);
    else
        lua_pushnil(L);
    return Top();
}

// Compares as the script's == does, __eq included, whereas IsReferenceTo compares raw identity. A
// slot that holds nothing gives false.
bool ScriptCall::AreEqual(int slotA, int slotB) const { return lua_compare(L, slotA, slotB, LUA_OPEQ) != 0; }

// Raises a Lua error and does not come back when the argument is no table, unlike the Get readers,
// which report and carry on.
void ScriptCall::CheckTable(int arg) const { luaL_checktype(L, arg, LUA_TTABLE); }

// ---- Functions and threads ---------------------------------------------------

ScriptThread* ScriptCall::StartThread(int arg) const {
    // Anything but a function value gives null without a report, the name of a global function
    // included.
    if (!IsFunction(arg))
        return nullptr;
    return ScriptManager::CallFunctionAt(L, arg);
}

namespace {

// The body of a waiting thread: it takes the handler passed as its one
// argument and yields; the resume after the handler is done ends it.
int WaitOnHandlerBody(lua_State* L) {
    ScriptSleepHandler* const handler = static_cast<ScriptSleepHandler*>(lua_touserdata(L, 1));
    // The slot held only a light pointer, so clearing it leaves the handler itself untouched.
    lua_settop(L, 0);
    ScriptManager::SleepOnHandler(L, handler);
    // The sleep has to be registered before this, because the yield does not continue in this
    // function: with no continuation given, the resume returns straight from the body and the
    // thread ends.
    return lua_yield(L, 0);
}

}  // namespace

// Takes over the handler whatever happens: with a started thread it goes to the body above,
// otherwise it is cancelled and deleted here. The caller must not touch it after a null answer.
ScriptThread* ScriptCall::StartWaitingThread(ScriptSleepHandler* handler) const {
    ScriptThread* thread = nullptr;
    // Room for the two pushes below; if the stack cannot grow, no thread starts and the handler is
    // disposed of further down.
    if (handler && lua_checkstack(L, 2)) {
        lua_pushcfunction(L, &WaitOnHandlerBody);
        lua_pushlightuserdata(L, handler);
        // Slot -2 is the body function, with the handler above it as its argument.
        thread = ScriptManager::StartThread(L, -2, 0);
    }
    if (!thread && handler) {
        handler->Cancel();
        delete handler;
    }
    return thread;
}

void ScriptCall::SleepOn(ScriptSleepHandler* handler) const { ScriptManager::SleepOnHandler(L, handler); }
void ScriptCall::WaitOnController(PlaybackController* controller) const {
    ScriptManager::WaitOnController(L, controller);
}
void ScriptCall::ToDlgObjectRef(int arg, uint64_t& id, Symbol& name) const {
    ScriptManager::GetDlgObjectRef(L, arg, id, name);
}

void ScriptCall::PushDlgObjectId(uint64_t id) const { ScriptManager::PushDlgObjectId(L, id); }

void ScriptCall::PushReference(const LuaRegistryRef& reference) const { reference.Push(L); }

bool ScriptCall::WaitOnDlg(int32_t instanceId) const { return ScriptManager::WaitOnDlg(L, instanceId); }
bool ScriptCall::WaitOnDialog(int32_t dialogId) const { return ScriptManager::WaitOnDialog(L, dialogId); }
// There is no continuation, so after the resume control returns to whoever called the script
// function, not to the code behind this call. Handlers must therefore make it their last act and
// return its result.
int ScriptCall::Yield() const { return lua_yieldk(L, 0, 0, nullptr); }

LuaRegistryRef ScriptCall::ToFunctionRef(int arg) const {
    LuaRegistryRef reference;
    reference.SetFunctionOrGlobal(L, arg);
    return reference;
}

// The copy is pushed because luaL_ref pops what it stores, which leaves the argument in place. The
// caller owns the reference and has to release it. LUA_REFNIL comes back for a nil argument as
// well as for a stack that cannot grow.
int32_t ScriptCall::TakeRegistryReference(int arg) const {
    if (!lua_checkstack(L, 1))
        return LUA_REFNIL;
    lua_pushvalue(L, arg);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Raw comparison, so tables and functions match only as the same object. The argument must be an
// absolute slot: the push shifts relative ones, and -1 would compare the referenced value with
// itself.
bool ScriptCall::IsReferenceTo(int32_t reference, int arg) const {
    if (!lua_checkstack(L, 1))
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    const bool bSame = lua_rawequal(L, -1, arg) != 0;
    lua_pop(L, 1);
    return bSame;
}

ScriptThread* ScriptCall::GetRunningThread() const { return ScriptThread::FromLuaState(L); }

namespace {

bool IsThreadObject(lua_State* L, int index) {
    // The order matters for the stack: lua_getmetatable pushes nothing when there is no metatable,
    // so every early return leaves it as it was, and only the path below has something to pop.
    if (!lua_istable(L, index) || !lua_checkstack(L, 1) || !lua_getmetatable(L, index))
        return false;
    const bool isThreadObject = lua_topointer(L, -1) == ScriptManager::GetThreadTableIdentity();
    lua_pop(L, 1);
    return isThreadObject;
}

}  // namespace

// A thread object is a table with the script-thread metatable whose [2] is
// a record the registry still maps to this very table; a copy of one, or
// the object of a destroyed thread, names nothing.
ScriptThread* ScriptCall::ToThread(int arg) const {
    // Made absolute because the pushes below would shift a relative index.
    const int index = lua_absindex(L, arg);
    // One spare slot is enough: the first value is popped before the next push, and lua_rawget
    // replaces its key with the result.
    if (!IsThreadObject(L, index) || !lua_checkstack(L, 1))
        return nullptr;
    lua_rawgeti(L, index, 2);
    void* const record = lua_islightuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    if (!record)
        return nullptr;
    // The record serves as a registry key before it is used as a pointer. The object of a
    // destroyed thread may still hold an old address, which is only looked up here and not
    // followed.
    lua_pushlightuserdata(L, record);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool live = lua_rawequal(L, -1, index) != 0;
    lua_pop(L, 1);
    return live ? static_cast<ScriptThread*>(record) : nullptr;
}

// Reports only what is no thread object at all. Nil and the object of a thread that has ended give
// null silently, so scripts may pass a finished thread.
ScriptThread* ScriptCall::GetThread(int arg) const {
    ScriptThread* const thread = ToThread(arg);
    if (!thread && !IsNil(arg) && !IsThreadObject(L, arg))
        ReportArgument(arg, "thread");
    return thread;
}

// The thread must not be null; ToThread and GetThread can both answer null, so test their result
// first.
void ScriptCall::KillThread(ScriptThread* thread) const { thread->Kill(L); }

void ScriptCall::AddAgentSetupHook(int arg) const { ScriptManager::AddAgentSetupHook(L, arg); }
bool ScriptCall::RemoveAgentSetupHook(int arg) const { return ScriptManager::RemoveAgentSetupHook(L, arg); }

// A string is bound as the name of a global, anything else straight from its slot, so callers
// first check that the argument is a string or a function, as MakeKeyCallback does.
bool ScriptCall::BindFunction(int arg, LUAFunction& function) const {
    if (IsStringValue(arg))
        function.SetFunctionName(ToText(arg));
    else
        function.SetFromStack(L, arg);
    // A reference of -1 means nothing was bound, for instance when no global has that name. The
    // function object stays with the caller, who has to dispose of it.
    return function.GetReference() != -1;
}

// ---- The answer --------------------------------------------------------------

int ScriptCall::Return() const { return ScriptManager::ReturnNothing(L); }
int ScriptCall::ReturnNil() const { return ScriptManager::ReturnNil(L); }
int ScriptCall::ReturnBool(bool value) const { return ScriptManager::ReturnBool(L, value); }
int ScriptCall::ReturnNumber(float value) const { return ScriptManager::ReturnNumber(L, value); }
int ScriptCall::ReturnInteger(int64_t value) const { return ScriptManager::ReturnInteger(L, value); }
int ScriptCall::ReturnText(const String& text) const { return ScriptManager::ReturnText(L, text); }
int ScriptCall::ReturnText(const char* text) const {
    // This drops the arguments, so text must not point into a string that only an argument slot
    // kept alive. A null text is answered as nil.
    lua_settop(L, 0);
    lua_pushstring(L, text);
    return 1;
}

// The one-result answers that build on a pusher.
#define SCRIPT_CALL_RETURN_ONE(Name, Parameter)          \
    int ScriptCall::Return##Name(Parameter value) const { \
        lua_settop(L, 0);                                 \
        Push##Name(value);                                \
        return 1;                                         \
    }
// Each of these clears the stack before it pushes, so arguments have to be read beforehand. The
// count is fixed at 1, which holds for a null agent as well because PushAgent pushes nil for it.
SCRIPT_CALL_RETURN_ONE(Symbol, Symbol)
SCRIPT_CALL_RETURN_ONE(Vector3, const Vector3&)
SCRIPT_CALL_RETURN_ONE(Vector2, const Vector2&)
SCRIPT_CALL_RETURN_ONE(Quaternion, const Quaternion&)
SCRIPT_CALL_RETURN_ONE(Color, const Color&)
SCRIPT_CALL_RETURN_ONE(Handle, const HandleBase&)
SCRIPT_CALL_RETURN_ONE(Agent, Agent*)
#undef SCRIPT_CALL_RETURN_ONE

int ScriptCall::ReturnValue(const void* value, MetaClassDescription* type) const {
    lua_settop(L, 0);
    ScriptManager::PushValue(L, value, type);
    return 1;
}

// Answers the whole stack as it stands: with three arguments and nothing pushed since, the script
// gets those three back in order. Temporaries left on the stack would be returned too.
int ScriptCall::ReturnArguments() const { return lua_gettop(L); }

// Opens an answer of several values: arguments are gone from here on, and what is pushed until
// Results is counted.
void ScriptCall::BeginResults() {
    lua_settop(L, 0);
    mResultBase = 0;
}

// Counts what lies above the base. PropertyGetKeys pushes one table and SetItem consumes each
// name, so the top is 1 and one result is returned; a temporary that was not popped would count as
// a result.
int ScriptCall::Results() const { return lua_gettop(L) - mResultBase; }

void ScriptCall::PushNil() const { lua_pushnil(L); }
void ScriptCall::PushBool(bool value) const { lua_pushboolean(L, value ? 1 : 0); }
void ScriptCall::PushNumber(float value) const { lua_pushnumber(L, value); }
// The cast narrows the value where lua_Integer has fewer than 64 bits.
void ScriptCall::PushInteger(int64_t value) const { lua_pushinteger(L, lua_Integer(value)); }
void ScriptCall::PushText(const String& text) const { ScriptManager::PushText(L, text); }
void ScriptCall::PushText(const char* text) const { lua_pushstring(L, text); }
void ScriptCall::PushSymbol(Symbol symbol) const { ScriptManager::PushSymbol(L, symbol); }
void ScriptCall::PushVector3(const Vector3& value) const { ScriptManager::PushVector3(L, value); }
void ScriptCall::PushVector2(const Vector2& value) const { ScriptManager::PushVector2(L, value); }
void ScriptCall::PushQuaternion(const Quaternion& value) const { ScriptManager::PushQuaternion(L, value); }
void ScriptCall::PushColor(const Color& value) const { ScriptManager::PushColor(L, value); }
void ScriptCall::PushHandle(const HandleBase& handle) const { ScriptManager::PushHandleOrNil(L, handle); }

// Null still fills a slot, with nil, so the number and order of results do not depend on whether
// there is an agent.
void ScriptCall::PushAgent(Agent* agent) const {
    if (!agent)
        lua_pushnil(L);
    else
        ScriptManager::PushAgent(L, agent);
}

Ptr<ScriptObject> ScriptCall::PushValue(const void* value, MetaClassDescription* type) const {
    return ScriptManager::PushValue(L, value, type);
}

void ScriptCall::PushCopy(int slot) const { lua_pushvalue(L, slot); }

// The counts only reserve space; the table starts empty and can grow beyond them.
void ScriptCall::PushNewTable(int32_t arrayCount, int32_t fieldCount) const {
    lua_createtable(L, arrayCount, fieldCount);
}

// Expects the value on top and its table right below, and pops the value, leaving the table ready
// for the next item. Positions start at 1, which is why the callers increment before the call.
void ScriptCall::SetItem(int32_t position) const { lua_rawseti(L, -2, position); }

// Same stack order as SetItem, but the store honours a __newindex metamethod.
void ScriptCall::SetField(const char* key) const { lua_setfield(L, -2, key); }

String ScriptCall::SymbolText(Symbol symbol) const { return ScriptManager::GetSymbolText(L, symbol); }

void ScriptCall::PushPropertyValue(PropertySet* set, Symbol key, bool bReport) const {
    ScriptManager::PushPropertyValue(L, set, key, bReport);
}

// The value is read from its slot during the call, so this must come before the stack is cleared
// for the answer.
void ScriptCall::SetPropertyValue(PropertySet* set, Symbol key, int valueArg) const {
    ScriptManager::SetPropertyValue(L, set, key, valueArg);
}

// Copying first makes this work for every slot, the first included: with three values and slot 3,
// the copy goes to slot 4, moves into slot 1, and the rest is cut off.
int ScriptCall::ReturnCopy(int slot) const {
    lua_pushvalue(L, slot);
    lua_replace(L, 1);
    lua_settop(L, 1);
    return 1;
}

void ScriptCall::PushThread(ScriptThread* thread) const {
    if (thread)
        thread->PushObject(L);
    else
        lua_pushnil(L);
}

// Raises a Lua error when the stack cannot grow, while ReserveResults answers false and lets the
// caller decide.
void ScriptCall::ReserveSlots(int count) const { luaL_checkstack(L, count, nullptr); }
// Negative counts are refused before the stack is asked. One slot more than the results is
// reserved, so 10 results ask for 11.
bool ScriptCall::ReserveResults(int32_t count) const { return count >= 0 && lua_checkstack(L, count + 1) != 0; }
void ScriptCall::PushContainerValue(const ScriptObject* container, const void* value,
                                    MetaClassDescription* type) const {
    ScriptInternal::PushContainerValue(L, container, value, type);
}
