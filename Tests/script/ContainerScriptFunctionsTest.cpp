// The Container functions as a game calls them: reads by position and key,
// edits through the notifying operations, positions outside the container
// refused, and the owning property set marked for saved games.

#include "ScriptTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/properties/PropertySet.h"

#include <lua.hpp>

#include <string>

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;

struct Counter : FunctionBase {
    explicit Counter(int32_t* count) : mpCount(count) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override { ++*mpCount; }
    int32_t* mpCount;
};

template <class T>
void SetGlobalValue(lua_State* L, const char* name, T& value) {
    ScriptManager::PushValue(L, &value, GetMetaClassDescription<T>());
    lua_setglobal(L, name);
}

std::string Contents(const DCArray<int32_t>& array) {
    std::string text;
    for (int32_t i = 0; i < array.GetSize(); ++i)
        text += (i ? "," : "") + std::to_string(array[i]);
    return text;
}

std::string Contents(const Map<String, int32_t>& map) {
    std::string text;
    for (const auto& entry : map)
        text += (text.empty() ? "" : ",") + entry.first.ToStdString() + "=" + std::to_string(entry.second);
    return text;
}

using ContainerScriptFunctions = ScriptTest::ScriptFixture;

struct EditCase {
    const char* call;       // Lua with the container in `c`
    const char* contents;   // afterwards
    int notifications;
    int reports;
};

TEST_F(ContainerScriptFunctions, EditsOfAnArrayAcceptOnlyPositionsInsideOrAtTheEnd) {
    const EditCase cases[] = {
        {"ContainerSetElement(c, 1, 7)", "10,7,30", 1, 0},
        {"ContainerSetElement(c, 1.9, 7)", "10,7,30", 1, 0},
        {"ContainerSetElement(c, '1', 7)", "10,7,30", 1, 0},
        {"ContainerSetElement(c, 3, 7)", "10,20,30,7", 1, 0},
        {"ContainerSetElement(c, 0, nil)", "0,20,30", 1, 0},
        {"ContainerSetElement(c, 5, 7)", "10,20,30", 0, 1},
        {"ContainerSetElement(c, -1, 7)", "10,20,30", 0, 1},
        {"ContainerSetElement(c, -2, 7)", "10,20,30", 0, 1},
        {"ContainerSetElement(c, 0/0, 7)", "10,20,30", 0, 1},
        {"ContainerSetElement(c, 1e30, 7)", "10,20,30", 0, 1},
        {"ContainerSetElement(c, 'first', 7)", "10,20,30", 0, 1},
        {"ContainerSetElement(c, 0, {})", "10,20,30", 0, 1},
        {"ContainerInsertElement(c, 7)", "10,20,30,7", 1, 0},
        {"ContainerInsertElement(c, nil)", "10,20,30,0", 1, 0},
        {"ContainerInsertElement(c)", "10,20,30,0", 1, 0},
        {"ContainerInsertElement(c, 7, 1)", "10,7,30", 1, 0},
        {"ContainerInsertElement(c, 7, 3)", "10,20,30,7", 1, 0},
        {"ContainerInsertElement(c, 7, 4)", "10,20,30", 0, 1},
        {"ContainerInsertElement(c, 7, 'k')", "10,20,30,7", 1, 1},
        {"ContainerInsertElement(c, {})", "10,20,30", 0, 1},
        {"ContainerRemoveElement(c, 0)", "20,30", 1, 0},
        {"ContainerRemoveElement(c, 2)", "10,20", 1, 0},
        {"ContainerRemoveElement(c, 3)", "10,20,30", 0, 1},
        {"ContainerRemoveElement(c, -1)", "10,20,30", 0, 1},
        {"ContainerRemoveElement(c, 'zero')", "10,20,30", 0, 1},
        {"ContainerRemoveElement(c)", "10,20,30", 0, 1},
        {"ContainerClear(c)", "", 3, 0},
        {"ContainerInsertElement(5, 7)", "10,20,30", 0, 1},
        {"ContainerSetElement({}, 0, 7)", "10,20,30", 0, 1},
        {"ContainerClear('c')", "10,20,30", 0, 1},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.call);
        DCArray<int32_t> array;
        for (const int32_t value : {10, 20, 30})
            array.PushBack(value);
        int32_t notified = 0;
        array.mModifiedCallbacks.Add(new Counter(&notified));
        SetGlobalValue(L, "c", array);
        const int reportsBefore = CountReports(*mpConsole, "ScriptError");
        EXPECT_TRUE(RunLua(std::string("expect_eq(select('#', ") + c.call + "), 0, 'edits answer nothing')"));
        EXPECT_EQ(Contents(array), c.contents);
        EXPECT_EQ(notified, c.notifications);
        EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - reportsBefore, c.reports);
        ASSERT_TRUE(RunLua("c = nil collectgarbage()"));
    }
}

// A map's insertion sets by key through the notifying set: two notifications.
TEST_F(ContainerScriptFunctions, EditsOfAMapGoByKeyText) {
    const EditCase cases[] = {
        {"ContainerSetElement(c, 'gamma', 3)", "alpha=1,beta=2,gamma=3", 2, 0},
        {"ContainerSetElement(c, 'alpha', 9)", "alpha=9,beta=2", 2, 0},
        {"ContainerSetElement(c, 'alpha')", "alpha=0,beta=2", 2, 0},
        {"ContainerSetElement(c, 1, 9)", "alpha=1,beta=9", 1, 0},
        {"ContainerSetElement(c, 2, 9)", "alpha=1,beta=2", 0, 1},
        {"ContainerInsertElement(c, 5, 'delta')", "alpha=1,beta=2,delta=5", 2, 0},
        {"ContainerInsertElement(c, 5, 'alpha')", "alpha=5,beta=2", 2, 0},
        {"ContainerInsertElement(c, {}, 'delta')", "alpha=1,beta=2", 0, 1},
        {"ContainerRemoveElement(c, 'beta')", "alpha=1", 1, 0},
        {"ContainerRemoveElement(c, 'Beta')", "alpha=1,beta=2", 0, 0},
        {"ContainerRemoveElement(c, 'be')", "alpha=1,beta=2", 0, 0},
        {"ContainerRemoveElement(c, 0)", "beta=2", 1, 0},
        {"ContainerRemoveElement(c, 2)", "alpha=1,beta=2", 0, 1},
        {"ContainerClear(c)", "", 2, 0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.call);
        Map<String, int32_t> map;
        map[String("alpha")] = 1;
        map[String("beta")] = 2;
        int32_t notified = 0;
        map.mModifiedCallbacks.Add(new Counter(&notified));
        SetGlobalValue(L, "c", map);
        const int reportsBefore = CountReports(*mpConsole, "ScriptError");
        EXPECT_TRUE(RunLua(std::string(c.call)));
        EXPECT_EQ(Contents(map), c.contents);
        EXPECT_EQ(notified, c.notifications);
        EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - reportsBefore, c.reports);
        ASSERT_TRUE(RunLua("c = nil collectgarbage()"));
    }
}

TEST_F(ContainerScriptFunctions, ReadsByPositionAndKeyText) {
    DCArray<int32_t> array;
    for (const int32_t value : {10, 20, 30})
        array.PushBack(value);
    Map<String, int32_t> map;
    map[String("alpha")] = 1;
    map[String("beta")] = 2;
    DCArray<int32_t> empty;
    int32_t notified = 0;
    empty.mModifiedCallbacks.Add(new Counter(&notified));
    SetGlobalValue(L, "array", array);
    SetGlobalValue(L, "map", map);
    SetGlobalValue(L, "empty", empty);
    const int reportsBefore = CountReports(*mpConsole, "ScriptError");
    EXPECT_TRUE(RunLua(R"(
        local cases = {
            {ContainerGetNumElements, {array}, 3},
            {ContainerGetNumElements, {map}, 2},
            {ContainerGetNumElements, {empty}, 0},
            {ContainerGetElement, {array, 0}, 10},
            {ContainerGetElement, {array, 2.7}, 30},
            {ContainerGetElement, {array, "1"}, 20},
            {ContainerGetElement, {array, -1}, nil},
            {ContainerGetElement, {array, 3}, nil},
            {ContainerGetElement, {array, "first"}, nil},
            {ContainerGetElement, {map, "beta"}, 2},
            {ContainerGetElement, {map, "gamma"}, nil},
            {ContainerGetElement, {map, "Beta"}, nil},
            {ContainerGetElement, {map, 1}, 2},
            {ContainerGetElementName, {array, 1}, "1"},
            {ContainerGetElementName, {map, 0}, "alpha"},
            {ContainerGetElementName, {map, 1}, "beta"},
        }
        for i, c in ipairs(cases) do
            expect_eq(c[1](table.unpack(c[2])), c[3], "case " .. i)
        end
    )", "container_reads.lua"));
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), reportsBefore) << "reads inside the container report nothing";

    struct BadRead {
        const char* call;
        const char* answer;   // tostring of the result
    };
    const BadRead bad[] = {
        {"ContainerGetNumElements(5)", "0"},
        {"ContainerGetNumElements()", "0"},
        {"ContainerGetElement('array', 0)", "nil"},
        {"ContainerGetElementName(array, 3)", ""},
        {"ContainerGetElementName(array, -1)", ""},
        {"ContainerGetElementName(nil, 0)", ""},
    };
    for (const BadRead& c : bad) {
        SCOPED_TRACE(c.call);
        const int before = CountReports(*mpConsole, "ScriptError");
        EXPECT_TRUE(RunLua(std::string("expect_eq(tostring(") + c.call + "), '" + c.answer + "')"));
        EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - before, 1);
    }
    EXPECT_TRUE(RunLua("ContainerClear(empty)"));
    EXPECT_EQ(notified, 0) << "clearing an empty container notifies nobody";
}

// An edit naming the owning set marks it as holding script-written values,
// unless it is never saved; without that argument the set is left alone.
TEST_F(ContainerScriptFunctions, EditsNamingTheirSetMarkItForSavedGames) {
    struct Case {
        const char* call;
        uint32_t flagsBefore;
        uint32_t flagsAfter;
        const char* contents;
    };
    constexpr uint32_t kKept = PropertySet::eFlag_ScriptValues;
    constexpr uint32_t kNever = PropertySet::eFlag_NeverSaved;
    const Case cases[] = {
        {"ContainerSetElement(props.List, 0, 5, props)", 0, kKept, "5,2"},
        {"ContainerSetElement(props.List, 0, 5, props)", kNever, kNever, "5,2"},
        {"ContainerSetElement(props.List, 0, 5)", 0, 0, "5,2"},
        {"ContainerRemoveElement(props.List, 1, props)", 0, kKept, "1"},
        {"ContainerRemoveElement(props.List, 1, props)", kNever, kNever, "1"},
        {"ContainerRemoveElement(props.List, 1)", 0, 0, "1"},
        {"ContainerSetElement(props.List, 9, 5, props)", 0, kKept, "1,2"},
    };
    const Symbol key("List");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        PropertySet* const set = new PropertySet();
        set->SetFlags(PropertySet::eFlag_TrackModifications | c.flagsBefore);
        DCArray<int32_t> initial;
        initial.PushBack(1);
        initial.PushBack(2);
        set->SetKeyValue(key, initial);
        Handle<PropertySet> handle = set->GetHandle();
        SetGlobalValue(L, "props", handle);
        set->ClearModified();
        ASSERT_TRUE(RunLua(c.call));
        const uint32_t marks = PropertySet::eFlag_ScriptValues | PropertySet::eFlag_NeverSaved;
        EXPECT_EQ(set->GetFlags() & marks, c.flagsAfter);
        const DCArray<int32_t>* const held = set->FindKeyValueAs<DCArray<int32_t>>(key);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(Contents(*held), c.contents);
        ASSERT_TRUE(RunLua("props = nil collectgarbage()"));
        handle.Clear();
        delete set;
    }
}

}  // namespace
