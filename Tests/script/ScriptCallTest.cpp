// ScriptCall, the one argument reader and answer of script functions, seen
// from Lua through a collection of small functions built on it. Each reader
// function reads every argument it is given (argument 1 when there is none)
// with one reader form and answers one result per argument, so a case can
// put a value at any position. The cases are in lua/call/.

#include "LuaCaseFixture.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "../support/JoinedText.h"

#include <lua.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ScriptCallTest {

// Reads every argument with `read`, then answers `push` of each value.
template <class Read, class Push>
int AnswerEach(ScriptCall& call, Read read, Push push) {
    using Value = decltype(read(1));
    // All arguments are read into this list before the first result is pushed, so pushing cannot
    // disturb an argument still to be read.
    std::vector<Value> values;
    // A call without arguments still reads position 1, which shows how a reader treats a missing
    // argument. Three arguments give positions 1, 2 and 3.
    const int count = std::max(call.Count(), 1);
    for (int arg = 1; arg <= count; ++arg)
        values.push_back(read(arg));
    call.BeginResults();
    // For bool readers the vector hands out proxy objects; the const reference binds to a
    // converted bool that lives for the whole iteration.
    for (const Value& value : values)
        push(value);
    return call.Results();
}

// Integers come back as decimal text, exact whatever Lua's number type.
template <class Integer>
String IntegerText(Integer value) {
    // A double, for example, cannot hold 9007199254740993 exactly, so a 64-bit result pushed as a
    // number could compare equal to its neighbour.
    return String(std::to_string(value).c_str());
}

// Defines one script function from two expressions. They are pasted into lambda bodies, so the
// read expression has to call its position arg and the push expression its input value; call comes
// from the enclosing script function.
#define CALL_READER(Name, ReadExpression, PushExpression)                                                  \
    SCRIPT_FUNCTION(Name) {                                                                                \
        return AnswerEach(                                                                                 \
            call, [&](int arg) { return ReadExpression; }, [&](const auto& value) { PushExpression; }); \
    }

// The optional readers below use the fallbacks 7, "fallback" and true, which a case can tell apart
// from zero, empty text and false.
CALL_READER(CallToNumber, call.ToNumber(arg), call.PushNumber(value))
CALL_READER(CallGetNumber, call.GetNumber(arg), call.PushNumber(value))
CALL_READER(CallOptNumber, call.OptNumber(arg, 7.0f), call.PushNumber(value))
CALL_READER(CallToInt32, call.ToInt32(arg), call.PushText(IntegerText(value)))
CALL_READER(CallGetInt32, call.GetInt32(arg), call.PushText(IntegerText(value)))
CALL_READER(CallOptInt32, call.OptInt32(arg, 7), call.PushText(IntegerText(value)))
CALL_READER(CallToInt64, call.ToInt64(arg), call.PushText(IntegerText(value)))
CALL_READER(CallGetInt64, call.GetInt64(arg), call.PushText(IntegerText(value)))
CALL_READER(CallOptInt64, call.OptInt64(arg, 7), call.PushText(IntegerText(value)))
CALL_READER(CallToText, call.ToText(arg), call.PushText(value))
CALL_READER(CallGetText, call.GetText(arg), call.PushText(value))
CALL_READER(CallOptText, call.OptText(arg, String("fallback")), call.PushText(value))
CALL_READER(CallToDisplayText, call.ToDisplayText(arg), call.PushText(value))
CALL_READER(CallToBool, call.ToBool(arg), call.PushBool(value))
CALL_READER(CallGetBool, call.GetBool(arg), call.PushBool(value))
CALL_READER(CallOptBool, call.OptBool(arg, true), call.PushBool(value))
CALL_READER(CallGetSymbol, call.GetSymbol(arg), call.PushSymbol(value))
CALL_READER(CallOptSymbol, call.OptSymbol(arg, Symbol("fallback")), call.PushSymbol(value))
CALL_READER(CallGetEnumFromIndex, call.GetEnumFromIndex(arg), call.PushText(IntegerText(value)))
CALL_READER(CallGetVector3, call.GetVector3(arg), call.PushVector3(value))
CALL_READER(CallGetHandle, call.GetHandle(arg), call.PushHandle(value))
CALL_READER(CallGetPropertySet, call.GetPropertySet(arg), call.PushHandle(value ? value->GetHandle() : HandleBase()))
CALL_READER(CallKindName, String(call.KindName(arg)), call.PushText(value))

#undef CALL_READER

// Nil for a value that does not convert.
SCRIPT_FUNCTION(CallToVector3) {
    const auto read = [&](int arg) {
        Vector3 value;
        // The success flag and the vector travel together as an optional, because AnswerEach
        // expects a reader to return a single value.
        return call.ToVector3(arg, value) ? std::optional<Vector3>(value) : std::nullopt;
    };
    return AnswerEach(call, read, [&](const std::optional<Vector3>& value) {
        // A failed conversion still pushes one result, so later results keep the positions of
        // their arguments.
        if (value)
            call.PushVector3(*value);
        else
            call.PushNil();
    });
}

// The predicates true for the argument, joined by ",".
SCRIPT_FUNCTION(CallIs) {
    // Several predicates can hold for one argument. Their names come out in table order, so a case
    // can compare the whole text: None and Nil both true give "None,Nil".
    const auto read = [&](int arg) {
        const std::pair<const char*, bool> predicates[] = {
            {"None", call.IsNone(arg)},
            {"Nil", call.IsNil(arg)},
            {"Boolean", call.IsBoolean(arg)},
            {"Number", call.IsNumber(arg)},
            {"NumberValue", call.IsNumberValue(arg)},
            {"String", call.IsString(arg)},
            {"StringValue", call.IsStringValue(arg)},
            {"Table", call.IsTable(arg)},
            {"Function", call.IsFunction(arg)},
            {"Symbol", call.IsSymbol(arg)},
            {"Name", call.IsName(arg)},
            {"Vector3", call.IsVector3(arg)},
            {"ScriptObject", call.IsScriptObject(arg)},
        };
        std::string names;
        for (const auto& [name, bTrue] : predicates)
            if (bTrue)
                names += TestText::Joined(names.empty() ? "" : ",", name);
        // With no predicate true the answer is empty text, still one result for the argument.
        return String(names.c_str());
    };
    return AnswerEach(call, read, [&](const String& value) { call.PushText(value); });
}


// ---- Tables ----

// CallPairs(t): "key=value" of every pair, sorted, joined by ","; each visit
// also reads a field, which leaves a slot behind.
SCRIPT_FUNCTION(CallPairs) {
    std::vector<std::string> pairs;
    call.ForEachPair(1, [&](int key, int value) {
        // The extra slot is left on purpose: the walk has to reach the next pair even when the
        // visitor does not restore the stack.
        call.GetField(1, "x");
        // Key and value arrive as stack positions, so their text is copied out during the visit.
        pairs.push_back(std::string(call.ToDisplayText(key).c_str()) + "=" + call.ToDisplayText(value).c_str());
    });
    // Lua gives no fixed order for table traversal. Sorting makes {b = 2, a = 1} read "a=1,b=2" on
    // each run.
    std::sort(pairs.begin(), pairs.end());
    std::string joined;
    for (const std::string& pair : pairs)
        joined += (joined.empty() ? "" : ",") + pair;
    return call.ReturnText(joined.c_str());
}

// CallTextArray(t) -> the items' texts joined by "|", the array length.
SCRIPT_FUNCTION(CallTextArray) {
    std::string joined;
    for (const String& text : call.GetTextArray(1))
        joined += TestText::Joined(joined.empty() ? "" : "|", text.c_str());
    // The length is read before BeginResults, while the table is still needed as argument 1.
    const int32_t length = call.GetArrayLength(1);
    // Two results follow, the joined text and then the length, so Lua receives them in that order.
    call.BeginResults();
    call.PushText(joined.c_str());
    call.PushNumber(float(length));
    return call.Results();
}

// CallItem(t, position) and CallField(t, key): the display text of the slot read.
SCRIPT_FUNCTION(CallItem) { return call.ReturnText(call.ToDisplayText(call.GetItem(1, call.ToInt32(2)))); }
// The key text may be a temporary; it lives until the end of the full expression, so the pointer
// from c_str() stays valid during GetField.
SCRIPT_FUNCTION(CallField) {
    return call.ReturnText(call.ToDisplayText(call.GetField(1, call.ToText(2).c_str())));
}

// ---- Reports ----

// CallArgError(n): "argument n: wrong thing".
SCRIPT_FUNCTION(CallArgError) {
    // The argument number to blame is itself argument 1, so CallArgError(2) reports on argument 2
    // even if only one was passed.
    call.ArgError(call.ToInt32(1), "wrong %s", "thing");
    return call.Return();
}

// The format arguments make the message "went wrong", reported without an argument number.
SCRIPT_FUNCTION(CallError) {
    call.Error("went %s", "wrong");
    return call.Return();
}

// Formats to "said 3" and returns no value of its own.
SCRIPT_FUNCTION(CallOutput) {
    call.Output("said %d", 3);
    return call.Return();
}

// The name comes from the call object, so a case can check which function the call believes it is
// running.
SCRIPT_FUNCTION(CallName) { return call.ReturnText(call.GetFunctionName()); }

// ---- Answers ----

struct Answer {
    const char* mpName;
    // A plain function pointer, so an entry in the table below can only be a lambda without
    // captures.
    int (*mpAnswer)(ScriptCall& call);
};

// One entry for each way of ending a call, found by name from CallAnswer. In ReturnArray the inner
// lambda turns index 0 into 10 and index 2 into 30.
const Answer kAnswers[] = {
    {"Return", [](ScriptCall& call) { return call.Return(); }},
    {"ReturnNil", [](ScriptCall& call) { return call.ReturnNil(); }},
    {"ReturnBool", [](ScriptCall& call) { return call.ReturnBool(true); }},
    {"ReturnNumber", [](ScriptCall& call) { return call.ReturnNumber(2.5f); }},
    {"ReturnInteger", [](ScriptCall& call) { return call.ReturnInteger(-12); }},
    {"ReturnText", [](ScriptCall& call) { return call.ReturnText(String("text")); }},
    {"ReturnCText", [](ScriptCall& call) { return call.ReturnText("c text"); }},
    {"ReturnSymbol", [](ScriptCall& call) { return call.ReturnSymbol(Symbol("answer")); }},
    {"ReturnVector3", [](ScriptCall& call) { return call.ReturnVector3(Vector3(1.0f, 2.0f, 3.0f)); }},
    {"ReturnVector2", [](ScriptCall& call) { return call.ReturnVector2(Vector2(4.0f, 5.0f)); }},
    {"ReturnQuaternion", [](ScriptCall& call) { return call.ReturnQuaternion(Quaternion(0.0f, 0.0f, 0.0f, 1.0f)); }},
    {"ReturnColor", [](ScriptCall& call) { return call.ReturnColor(Color(0.25f, 0.5f, 0.75f, 1.0f)); }},
    {"ReturnEmptyHandle", [](ScriptCall& call) { return call.ReturnHandle(HandleBase()); }},
    {"ReturnNoAgent", [](ScriptCall& call) { return call.ReturnAgent(nullptr); }},
    {"ReturnArray",
     [](ScriptCall& call) { return call.ReturnArray(3, [&](int32_t i) { call.PushNumber(float(10 * (i + 1))); }); }},
    {"ReturnArguments", [](ScriptCall& call) { return call.ReturnArguments(); }},
    {"ReturnArgumentsAndMore",
     [](ScriptCall& call) {
         // The text is pushed on top of the arguments before ReturnArguments is called, so this
         // entry differs from plain ReturnArguments by that extra value.
         call.PushText("more");
         return call.ReturnArguments();
     }},
    {"Results",
     [](ScriptCall& call) {
         // The answer built here has six results: nil, false, 4, "five", the symbol and a table.
         // The leading nil and the false have to be counted like the others.
         call.BeginResults();
         call.PushNil();
         call.PushBool(false);
         call.PushInteger(4);
         call.PushText("five");
         call.PushSymbol(Symbol("six"));
         call.PushNewTable(0, 1);
         // The number is pushed above the new table and then stored in it under "seven", so it is
         // not a result of its own.
         call.PushNumber(7.0f);
         call.SetField("seven");
         return call.Results();
     }},
};

// CallAnswer(name, ...): the answer of that name, whatever else was passed.
SCRIPT_FUNCTION(CallAnswer) {
    // Kept in a local because the name is needed for each comparison and again for the report when
    // nothing matches.
    const String name = call.ToText(1);
    for (const Answer& answer : kAnswers)
        if (name == answer.mpName)
            return answer.mpAnswer(call);
    // Reached only when no entry matched; the call then reports the unknown name against argument
    // 1 and returns no value.
    call.ArgError(1, "no answer is named %s", name.c_str());
    return call.Return();
}

// Groups the functions above under the name that the fixture registers. A new script function
// needs an entry here as well as its definition, or it is not part of the collection.
SCRIPT_COLLECTION(CallTest,
    SCRIPT_ENTRY(CallToNumber),
    SCRIPT_ENTRY(CallGetNumber),
    SCRIPT_ENTRY(CallOptNumber),
    SCRIPT_ENTRY(CallToInt32),
    SCRIPT_ENTRY(CallGetInt32),
    SCRIPT_ENTRY(CallOptInt32),
    SCRIPT_ENTRY(CallToInt64),
    SCRIPT_ENTRY(CallGetInt64),
    SCRIPT_ENTRY(CallOptInt64),
    SCRIPT_ENTRY(CallToText),
    SCRIPT_ENTRY(CallGetText),
    SCRIPT_ENTRY(CallOptText),
    SCRIPT_ENTRY(CallToDisplayText),
    SCRIPT_ENTRY(CallToBool),
    SCRIPT_ENTRY(CallGetBool),
    SCRIPT_ENTRY(CallOptBool),
    SCRIPT_ENTRY(CallGetSymbol),
    SCRIPT_ENTRY(CallOptSymbol),
    SCRIPT_ENTRY(CallGetEnumFromIndex),
    SCRIPT_ENTRY(CallGetVector3),
    SCRIPT_ENTRY(CallToVector3),
    SCRIPT_ENTRY(CallGetHandle),
    SCRIPT_ENTRY(CallGetPropertySet),
    SCRIPT_ENTRY(CallKindName),
    SCRIPT_ENTRY(CallIs),
    SCRIPT_ENTRY(CallPairs),
    SCRIPT_ENTRY(CallTextArray),
    SCRIPT_ENTRY(CallItem),
    SCRIPT_ENTRY(CallField),
    SCRIPT_ENTRY(CallArgError),
    SCRIPT_ENTRY(CallError),
    SCRIPT_ENTRY(CallOutput),
    SCRIPT_ENTRY(CallName),
    SCRIPT_ENTRY(CallAnswer))

// A cached set "tiny.prop", and its handle object in the global `tiny`.
class ScriptCallFunctions : public ScriptTest::LuaCaseFixture {
protected:
    void SetUp() override {
        // The collection is registered before the base set-up, which already runs Lua code from
        // common.lua.
        RegisterScriptCollection(GetScriptCollection_CallTest());
        LuaCaseFixture::SetUp();
        NewNamedSet("tiny.prop");
        // NewNamedSet has just appended its handle, so the last element of mNamed is the one for
        // "tiny.prop".
        ScriptManager::PushHandleOrNil(L, mNamed.back());
        // Storing the global also pops the value, so the stack is as it was before the push.
        lua_setglobal(L, "tiny");
        // Loaded last, so the helpers can use both the collection and the global tiny.
        ASSERT_TRUE(ScriptTest::RunLuaFile("call/common.lua"));
    }
};

// Depends on AnswerEach giving one result per argument, so one call can compare a whole row of
// argument kinds.
TEST_F(ScriptCallFunctions, EachReaderGivesItsValueForEveryKindOfArgument) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("call/readers.lua"));
}

TEST_F(ScriptCallFunctions, GetFormsReportTheFunctionAndArgumentAndOtherFormsStaySilent) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("call/reports.lua"));
}

// Drives CallPairs, CallTextArray, CallItem and CallField, which all take the table as argument 1.
TEST_F(ScriptCallFunctions, TablesAreReadByPairsItemsFieldsAndTexts) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("call/tables.lua"));
}

// CallAnswer receives at least the name as an argument, so leftovers from the call would show up
// beside the chosen answer.
TEST_F(ScriptCallFunctions, TheStackHoldsExactlyTheAnswer) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("call/answers.lua"));
}

}  // namespace ScriptCallTest
