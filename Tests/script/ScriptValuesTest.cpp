/*
 * Checks how engine values cross into Lua and back. PushValue chooses a script form by the type's
 * description, and GetValue converts a stack slot into a destination of a given type or refuses
 * it. The single-type readers instead return a fallback and report values they cannot use. The
 * property tests work on a child set that inherits from a parent, reached from Lua through SetKey
 * and GetKey, and check which set a write lands in and what gets reported. Most cases clear the
 * Lua stack after themselves, because the readers are given absolute slots.
 */
#include "ScriptTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <functional>
#include <string>
#include <vector>

namespace ValuesTest {
// A text type that shares String's layout (flag 0x200).
struct Label : String {
    using String::String;
    // The flag marks the type as sharing its base's layout. Label adds no members to String, so
    // its memory can be read as a String and it is pushed as plain text.
    static void BuildMetaClassDescription(MetaClassDescription& d) { d.mFlags |= MetaFlag_SharedValueType; }
};
// A described object with no script form of its own.
struct Gadget {
    int32_t mCharge = 3;
};
// One that cannot be copied.
struct Seal {
    int32_t mMark = 0;
    // Has to be spelled out, since declaring the copy constructor below, even as deleted,
    // suppresses the implicit default one.
    Seal() = default;
    Seal(const Seal&) = delete;
};
}  // namespace ValuesTest
ENGINE_STRUCT_TYPE_NAME(ValuesTest::Label);
ENGINE_STRUCT_TYPE_NAME(ValuesTest::Gadget);
ENGINE_STRUCT_TYPE_NAME(ValuesTest::Seal);

namespace {

using ScriptTest::CountReports;
using ScriptTest::RunLua;
using ValuesTest::Gadget;
using ValuesTest::Label;
using ValuesTest::Seal;

class ScriptValuesTest : public ScriptTest::ScriptFixture {
protected:
    // Leaves the value of a Lua expression on the stack.
    void PushLua(const char* expression) {
        // The leading "return" turns the expression into a chunk whose single result stays on the
        // stack.
        const std::string code = std::string("return ") + expression;
        // A fatal check returns from this helper alone. The calling test goes on, with the error
        // text in the slot where it expects the value.
        ASSERT_EQ(luaL_dostring(L, code.c_str()), LUA_OK) << expression;
    }
};

// Pushes the value and converts the script value back into a new T.
template <class T>
T RoundTrip(lua_State* L, const T& value, int expectedLuaType) {
    // Remembered so that the pushed value can be dropped however many slots were in use before.
    const int top = lua_gettop(L);
    ScriptManager::PushValue(L, &value, GetMetaClassDescription<T>());
    EXPECT_EQ(lua_type(L, -1), expectedLuaType) << GetMetaClassDescription<T>()->mpTypeInfoName;
    // The destination starts as a default value, so a conversion that wrote nothing would show up
    // in the caller's comparison for any value that differs from the default.
    T out{};
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &out, GetMetaClassDescription<T>()))
        << GetMetaClassDescription<T>()->mpTypeInfoName;
    lua_settop(L, top);
    return out;
}

// Sends one value of each kind to Lua and back, and checks the Lua type in between: numbers,
// booleans and strings become Lua's own, Symbol and Vector3 become userdata, and Color, Polar and
// TRange become tables.
TEST_F(ScriptValuesTest, ValuesWithAScriptFormRoundTrip) {
    EXPECT_EQ(RoundTrip<int32_t>(L, -42, LUA_TNUMBER), -42);
    EXPECT_EQ(RoundTrip<float>(L, 2.5f, LUA_TNUMBER), 2.5f);
    EXPECT_EQ(RoundTrip<bool>(L, true, LUA_TBOOLEAN), true);
    EXPECT_EQ(RoundTrip<String>(L, String("dock"), LUA_TSTRING), String("dock"));
    EXPECT_EQ(RoundTrip<Symbol>(L, Symbol("Hero"), LUA_TUSERDATA), Symbol("Hero"));
    EXPECT_EQ(RoundTrip<Vector3>(L, Vector3(1, -2, 3), LUA_TUSERDATA), Vector3(1, -2, 3));
    const Color color = RoundTrip<Color>(L, Color{0.25f, 0.5f, 0.75f, 1.0f}, LUA_TTABLE);
    // Compared field by field with ==, which is exact here because 0.25, 0.5, 0.75 and 1 have
    // exact binary forms in both float and Lua's numbers.
    EXPECT_TRUE(color.r == 0.25f && color.g == 0.5f && color.b == 0.75f && color.a == 1.0f);
    const Polar polar = RoundTrip<Polar>(L, Polar{2.0f, 0.5f, -0.5f}, LUA_TTABLE);
    EXPECT_TRUE(polar.mR == 2.0f && polar.mTheta == 0.5f && polar.mPhi == -0.5f);
    const TRange<float> range = RoundTrip<TRange<float>>(L, TRange<float>{-1.0f, 4.0f}, LUA_TTABLE);
    EXPECT_TRUE(range.min == -1.0f && range.max == 4.0f);
    // The range type must also be found by the name kept in its description, and it must list both
    // members under the names the table form uses.
    MetaClassDescription* const rangeType = GetMetaClassDescription<TRange<float>>();
    EXPECT_EQ(FindMetaClassDescription(Symbol("TRange<float>")), rangeType) << "found by its stored name";
    EXPECT_TRUE(rangeType->FindMember("min") && rangeType->FindMember("max"));
    EnumVTextAlignmentType middle;
    middle.mVal = 2;
    // An enum crosses as its number: 2 goes out and 2 comes back.
    EXPECT_EQ(RoundTrip<EnumVTextAlignmentType>(L, middle, LUA_TNUMBER).mVal, 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

// Field names in Lua can differ from the members behind them: Polar's mR, mTheta and mPhi appear
// as r, yaw and pitch. The rows with a null value or a null type must each read as nil.
TEST_F(ScriptValuesTest, TableFormsUseTheirFieldNames) {
    const Color color{0.25f, 0.5f, 0.75f, 1.0f};
    const Polar polar{2.0f, 0.5f, -0.5f};
    const TRange<float> range{-1.0f, 4.0f};
    const Label label("caption");
    // Values are held as untyped pointers, so the description in the same row is all that tells
    // PushValue what it is looking at.
    const struct {
        const char* global;
        const void* value;
        MetaClassDescription* type;
    } pushes[] = {
        {"color", &color, GetMetaClassDescription<Color>()},
        {"polar", &polar, GetMetaClassDescription<Polar>()},
        {"range", &range, GetMetaClassDescription<TRange<float>>()},
        {"label", &label, GetMetaClassDescription<Label>()},
        {"nothing", nullptr, GetMetaClassDescription<Color>()},
        {"noObject", nullptr, GetMetaClassDescription<Gadget>()},
        {"noSet", nullptr, GetMetaClassDescription<PropertySet>()},
        {"untyped", &color, nullptr},
    };
    for (const auto& push : pushes) {
        ScriptManager::PushValue(L, push.value, push.type);
        // lua_setglobal pops exactly one value, so PushValue has to push something for the null
        // rows too; otherwise the stack would run short.
        lua_setglobal(L, push.global);
    }
    EXPECT_TRUE(RunLua(R"(
        expect_eq(color.r, 0.25) expect_eq(color.g, 0.5) expect_eq(color.b, 0.75) expect_eq(color.a, 1)
        expect_eq(polar.r, 2) expect_eq(polar.yaw, 0.5) expect_eq(polar.pitch, -0.5)
        expect_eq(range.min, -1) expect_eq(range.max, 4)
        expect_eq(label, "caption", "a shared text type is a string")
        expect_eq(nothing, nil, "a null value is nil")
        expect_eq(noObject, nil, "a null object is nil")
        expect_eq(noSet, nil, "a null set is nil")
        expect_eq(untyped, nil, "a null type is nil")
        expect_eq(getmetatable(color), nil, "a plain table")
    )", "table_forms.lua"));
}

// Pairs Lua values with destination types and states whether each conversion works. A refusal is a
// plain false and leaves no error report.
TEST_F(ScriptValuesTest, GetValueConvertsByTheScriptTypeAndRefusesTheRest) {
    // The lambda captures nothing, so it can serve as a C function for Lua. The three numbers are
    // read before the stack is cleared, and just the new vector is left to return.
    lua_register(L, "Vector", [](lua_State* state) {
        const Vector3 v(float(lua_tonumber(state, 1)), float(lua_tonumber(state, 2)), float(lua_tonumber(state, 3)));
        lua_settop(state, 0);
        ScriptManager::PushVector3(state, v);
        return 1;
    });
    ScriptTest::RegisterSymbolMaker(L, "Name");
    // Each case converts one Lua value into a fresh destination and checks it.
    struct Case {
        const char* expression;
        MetaClassDescription* type;
        bool converts;
        std::function<bool(const void*)> check;
    };
    // Compares using the exact type of the expected value, so that type must match the
    // destination. This is why the whole numbers in the table are written as int32_t(2).
    auto is = [](auto expected) {
        return [expected](const void* value) { return *static_cast<const decltype(expected)*>(value) == expected; };
    };
    auto enumIs = [](int32_t expected) {
        return [expected](const void* value) { return static_cast<const EnumVTextAlignmentType*>(value)->mVal == expected; };
    };
    // Color is compared member by member through its own helper, with the expected color copied
    // into the check.
    auto colorIs = [](Color expected) {
        return [expected](const void* value) {
            const Color& c = *static_cast<const Color*>(value);
            return c.r == expected.r && c.g == expected.g && c.b == expected.b && c.a == expected.a;
        };
    };
    MetaClassDescription* const boolType = GetMetaClassDescription<bool>();
    MetaClassDescription* const intType = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const floatType = GetMetaClassDescription<float>();
    MetaClassDescription* const stringType = GetMetaClassDescription<String>();
    MetaClassDescription* const vectorType = GetMetaClassDescription<Vector3>();
    MetaClassDescription* const symbolType = GetMetaClassDescription<Symbol>();
    MetaClassDescription* const enumType = GetMetaClassDescription<EnumVTextAlignmentType>();
    // Numbers lose their fraction towards zero: 2.75 becomes 2 and -2.75 becomes -2, not -3.
    // Booleans and numbers do not convert into each other. An enum takes a valid number or a known
    // name, so 7 and 'Sideways' are refused. Fields missing from a table read as 0, as z does for
    // {x = 1, y = 2}.
    const Case cases[] = {
        {"true", boolType, true, is(true)},
        {"true", intType, false, nullptr},
        {"1", boolType, false, nullptr},
        {"2.75", floatType, true, is(2.75f)},
        {"2.75", intType, true, is(int32_t(2))},
        {"-2.75", intType, true, is(int32_t(-2))},
        {"2.5", stringType, true, is(String("2.5"))},
        {"2", enumType, true, enumIs(2)},
        {"2.9", enumType, true, enumIs(2)},
        {"7", enumType, false, nullptr},
        {"2", vectorType, false, nullptr},
        {"'Middle'", enumType, true, enumIs(2)},
        {"'Sideways'", enumType, false, nullptr},
        {"'1,2,3'", vectorType, true, is(Vector3(1, 2, 3))},
        {"'Hero'", symbolType, true, is(Symbol("Hero"))},
        {"'12'", intType, true, is(int32_t(12))},
        {"{x = 1, y = 2}", vectorType, true, is(Vector3(1, 2, 0))},
        {"{r = 1, g = 0.5}", GetMetaClassDescription<Color>(), true, colorIs(Color{1, 0.5f, 0, 0})},
        {"{x = 1}", intType, false, nullptr},
        {"{}", stringType, false, nullptr},
        {"Vector(1, 2, 3)", vectorType, true, is(Vector3(1, 2, 3))},
        {"Vector(1, 2, 3)", symbolType, false, nullptr},
        {"Name('Hero')", symbolType, true, is(Symbol("Hero"))},
        {"Name('Hero')", vectorType, false, nullptr},
        {"nil", boolType, false, nullptr},
        {"print", stringType, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " into " + c.type->mpTypeInfoName);
        PushLua(c.expression);
        // Made through the description, since the type is known just at run time. It is deleted
        // through the same description below, whether or not the conversion worked.
        void* const destination = c.type->New();
        EXPECT_EQ(ScriptManager::GetValue(L, -1, destination, c.type), c.converts);
        // Refused rows carry no check, and calling an empty std::function would throw.
        if (c.converts && c.check) {
            EXPECT_TRUE(c.check(destination));
        }
        c.type->Delete(destination);
        lua_settop(L, 0);
    }
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), 0);
}

// Pushing the same object twice must give one script object and one Lua table, so identity holds
// on both sides. Types without a script form of their own, and containers, take this path.
TEST_F(ScriptValuesTest, ObjectsArePushedAsTheirOneScriptObject) {
    Gadget gadget;
    DCArray<int32_t> numbers;
    numbers.PushBack(5);
    const Ptr<ScriptObject> first = ScriptManager::PushValue(L, &gadget, GetMetaClassDescription<Gadget>());
    const Ptr<ScriptObject> again = ScriptManager::PushValue(L, &gadget, GetMetaClassDescription<Gadget>());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), again.Get());
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "one table per object";
    EXPECT_EQ(first->GetObject(), &gadget);

    // The script object converts back into a copy of its object.
    Gadget copy;
    // 0 here and 9 in the gadget both differ from the default of 3, so reading 9 afterwards shows
    // that the gadget's current value was copied.
    copy.mCharge = 0;
    gadget.mCharge = 9;
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &copy, GetMetaClassDescription<Gadget>()));
    EXPECT_EQ(copy.mCharge, 9);
    int32_t number = 0;
    // The script object stands for a Gadget, so asking for an int32_t is refused instead of
    // reading the object's memory as a number.
    EXPECT_FALSE(ScriptManager::GetValue(L, -1, &number, GetMetaClassDescription<int32_t>()));
    lua_settop(L, 0);

    // An object that cannot be copied is refused and the destination kept.
    Seal seal;
    seal.mMark = 4;
    Seal other;
    other.mMark = 8;
    ScriptManager::PushValue(L, &seal, GetMetaClassDescription<Seal>());
    // The type matches, but Seal has no copy constructor, so the conversion fails and `other`
    // keeps its 8.
    EXPECT_FALSE(ScriptManager::GetValue(L, -1, &other, GetMetaClassDescription<Seal>()));
    EXPECT_EQ(other.mMark, 8);
    lua_settop(L, 0);
    // The seal lives on this function's stack. Its binding is removed so that no script object
    // goes on naming the address after the function returns.
    ScriptObject::Unbind(&seal);

    const Ptr<ScriptObject> container =
        ScriptManager::PushValue(L, &numbers, GetMetaClassDescription<DCArray<int32_t>>());
    ASSERT_TRUE(container);
    // The cast matters for the comparison: the interface part of a DCArray need not lie at the
    // start of the object, and static_cast applies the right offset.
    EXPECT_EQ(container->GetContainer(), static_cast<ContainerInterface*>(&numbers));
    lua_setglobal(L, "numbers");
    EXPECT_TRUE(RunLua(R"(
        expect_eq(type(numbers), "table")
        assert(getmetatable(numbers) ~= nil, "containers get their metatable")
    )", "objects.lua"));
    // Both locals are about to die while Lua may still hold their tables, the global `numbers`
    // among them.
    ScriptObject::Unbind(&gadget);
    ScriptObject::Unbind(&numbers);
}

// ---- Readers ------------------------------------------------------------------------

TEST_F(ScriptValuesTest, ReadersOfTableFormsReportOtherValues) {
    // A table is accepted as it is, and a missing field reads as 0: {yaw = 1} gives "0 1 0 0"
    // without a report, and so does {2, 5} for a range, which has no min or max. Other values give
    // the reader's fallback and one report, such as 0 0 0 1 for a quaternion and radius 1 for a
    // polar. The quaternion reader also takes text.
    struct Case {
        const char* expression;
        std::function<std::string()> read;   // the value read, as text
        const char* want;
        int reports;
    };
    // Turns up to four numbers into one text so that all the readers can be compared alike. Parts
    // a type does not have are printed as 0, which is why a Vector2 shows "1 2 0 0".
    auto text = [](float a, float b, float c = 0, float d = 0) {
        char buffer[96];
        std::snprintf(buffer, sizeof(buffer), "%g %g %g %g", a, b, c, d);
        return std::string(buffer);
    };
    // These lambdas read slot 1, so the stack must hold nothing but the value PushLua left there.
    auto vector2 = [&] { const Vector2 v = ScriptManager::GetVector2(L, 1); return text(v.x, v.y); };
    auto quaternion = [&] {
        const Quaternion q = ScriptManager::GetQuaternion(L, 1);
        return text(q.x, q.y, q.z, q.w);
    };
    auto color = [&] { const Color c = ScriptManager::GetColor(L, 1); return text(c.r, c.g, c.b, c.a); };
    auto polar = [&] { const Polar p = ScriptManager::GetPolar(L, 1); return text(p.mR, p.mTheta, p.mPhi); };
    auto range = [&] { const TRange<float> r = ScriptManager::GetRange(L, 1); return text(r.min, r.max); };
    const Case cases[] = {
        {"{x = 1, y = 2, z = 3}", vector2, "1 2 0 0", 0},
        {"'1,2'", vector2, "0 0 0 0", 1},
        {"{x = 1, y = 2, z = 3}", quaternion, "1 2 3 0", 0},
        {"'0,0,1,0'", quaternion, "0 0 1 0", 0},
        {"5", quaternion, "0 0 0 1", 1},
        {"{r = 1, a = 0.5}", color, "1 0 0 0.5", 0},
        {"'1,1,1,1'", color, "0 0 0 0", 1},
        {"{r = 3, yaw = 1, pitch = -1}", polar, "3 1 -1 0", 0},
        {"{yaw = 1}", polar, "0 1 0 0", 0},
        {"false", polar, "1 0 0 0", 1},
        {"{min = 2, max = 5}", range, "2 5 0 0", 0},
        {"{2, 5}", range, "0 0 0 0", 0},
        {"nil", range, "0 0 0 0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        PushLua(c.expression);
        // The console keeps its lines from row to row, so the count taken before is subtracted to
        // get this row's reports.
        const int before = CountReports(*mpConsole, "ScriptError");
        EXPECT_EQ(c.read(), c.want);
        EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - before, c.reports);
        lua_settop(L, 0);
    }
}

TEST_F(ScriptValuesTest, TextEnumAndDialogReaders) {
    // Two tables with a __tostring of their own: one returns text and is read as that text, the
    // other returns a table and is read as an empty string.
    EXPECT_TRUE(RunLua(R"(
        broken = setmetatable({}, {__tostring = function() return {} end})
        named = setmetatable({}, {__tostring = function() return "named thing" end})
    )", "readers_setup.lua"));
    const struct {
        const char* expression;
        const char* text;
    } texts[] = {
        {"'plain'", "plain"}, {"12", "12"}, {"2.5", "2.5"}, {"true", "true"}, {"nil", "nil"},
        {"named", "named thing"}, {"broken", ""},
    };
    for (const auto& t : texts) {
        PushLua(t.expression);
        // lua_tolstring would turn a number into a string in its slot. The type is noted first to
        // show that ToString leaves the slot as it found it.
        const int type = lua_type(L, 1);
        EXPECT_EQ(std::string(ScriptManager::ToString(L, 1).c_str()), t.text) << t.expression;
        EXPECT_EQ(lua_type(L, 1), type) << "the slot is not converted: " << t.expression;
        EXPECT_EQ(lua_gettop(L), 1) << t.expression;
        lua_settop(L, 0);
    }

    // Takes a number counted from 0 and returns it counted from 1: 0 gives 1, 3 gives 4, and 2.7
    // is cut to 2 and gives 3. The answer 0 is therefore free to mean refused, as for 4, -1 and
    // the text '1'.
    const struct {
        const char* expression;
        int32_t value;
    } enums[] = {{"0", 1}, {"3", 4}, {"2.7", 3}, {"4", 0}, {"-1", 0}, {"'1'", 0}};
    int refused = 0;
    for (const auto& e : enums) {
        PushLua(e.expression);
        EXPECT_EQ(ScriptManager::GetEnumFromIndex(L, 1), e.value) << e.expression;
        // Adds 1 for each row that expects 0, three in this table, and each refusal must have made
        // one report.
        refused += e.value == 0;
        lua_settop(L, 0);
    }
    EXPECT_EQ(CountReports(*mpConsole, "ScriptError"), refused);

    // The largest 64-bit value shows why ids travel as text: a Lua number held as a double is
    // exact for whole numbers up to 2^53 and would round this one.
    ScriptManager::PushDlgObjectId(L, 18446744073709551615ull);
    EXPECT_STREQ(lua_tostring(L, -1), "dlg_id: 18446744073709551615");
    uint64_t id = 0;
    Symbol name;
    ScriptManager::GetDlgObjectRef(L, -1, id, name);
    EXPECT_EQ(id, 18446744073709551615ull);
    EXPECT_TRUE(name.IsEmpty());
    lua_settop(L, 0);
    // The prefix is removed wherever it occurs, so 'dlg_id: 7dlg_id: 9' leaves "79". Other text is
    // a name, except a GUID in braces, which gives neither an id nor a name. That layout is
    // strict: without the braces, with one hyphen replaced by a digit, or with an extra digit, the
    // text counts as a name again.
    const struct {
        const char* expression;
        uint64_t id;
        Symbol name;
    } refs[] = {
        {"'dlg_id: 77'", 77, Symbol()},
        {"'Intro'", 5, Symbol("Intro")},
        {"''", 5, Symbol()},
        {"12", 5, Symbol()},
        {"'dlg_id: dlg_id: 78'", 78, Symbol()},
        {"'dlg_id: 7dlg_id: 9'", 79, Symbol()},
        {"'{12345678-1234-1234-1234-123456789abc}'", 5, Symbol()},
        {"'{1234567891234-1234-1234-123456789abc}'", 5, Symbol("{1234567891234-1234-1234-123456789abc}")},
        {"'12345678-1234-1234-1234-123456789abc'", 5, Symbol("12345678-1234-1234-1234-123456789abc")},
        {"'{12345678-1234-1234-1234-123456789abcd}'", 5, Symbol("{12345678-1234-1234-1234-123456789abcd}")},
    };
    for (const auto& r : refs) {
        PushLua(r.expression);
        // Starts at 5 because no row holds that id, so a 5 afterwards means the reader did not
        // write one.
        uint64_t readId = 5;
        Symbol readName;
        ScriptManager::GetDlgObjectRef(L, 1, readId, readName);
        EXPECT_EQ(readId, r.id) << r.expression;
        EXPECT_EQ(readName, r.name) << r.expression;
        lua_settop(L, 0);
    }
}

// ---- Property keys ------------------------------------------------------------------------

PropertySet* gScriptSet = nullptr;

// Builds a parent set with Speed and Title and a child with its own List. The child is what the
// scripts see, so Speed and Title are read through the parent until a write gives the child its
// own key.
class ScriptPropertyKeysTest : public ScriptValuesTest {
protected:
    void SetUp() override {
        ScriptValuesTest::SetUp();
        mpParent = new PropertySet();
        mpChild = new PropertySet();
        mpParent->SetKeyValue<float>(Symbol("Speed"), 1.0f);
        mpParent->SetKeyValue<String>(Symbol("Title"), String("Dock"));
        DCArray<int32_t> list;
        list.PushBack(1);
        mpChild->SetKeyValue<DCArray<int32_t>>(Symbol("List"), list);
        ASSERT_TRUE(mpChild->AddParent(mpParent->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));
        // The Lua functions below capture nothing, as a C function for Lua requires, so they reach
        // the set through this global.
        gScriptSet = mpChild;
        lua_register(L, "SetKey", [](lua_State* state) {
            // The value is read from slot 2. SetKey('Speed') leaves that slot empty, and the tests
            // treat this like an explicit nil.
            ScriptManager::SetPropertyValue(state, gScriptSet, Symbol(lua_tostring(state, 1)), 2);
            lua_settop(state, 0);
            return 0;
        });
        lua_register(L, "GetKey", [](lua_State* state) {
            // Built before the stack is cleared, because the text returned by lua_tostring belongs
            // to the value in slot 1 and may be collected once that is gone.
            const Symbol key(lua_tostring(state, 1));
            lua_settop(state, 0);
            ScriptManager::PushPropertyValue(state, gScriptSet, key, true);
            return 1;
        });
    }
    void TearDown() override {
        // Lua goes first, while the sets still exist, because script objects may be bound to them
        // or to values inside them. After that the child is deleted ahead of its parent.
        ScriptManager::Shutdown();
        gScriptSet = nullptr;
        delete mpChild;
        delete mpParent;
        ScriptValuesTest::TearDown();
    }
    // Looks at the set's own keys and not at its parents'. It answers -1 when there is no own key,
    // which no test uses as a speed.
    float OwnSpeed(PropertySet* set) {
        const PropertySet::KeyInfo* key = set->FindOwnKey(Symbol("Speed"));
        const float* value = key ? key->mValue.GetValue<float>() : nullptr;
        return value ? *value : -1.0f;
    }

    PropertySet* mpParent = nullptr;
    PropertySet* mpChild = nullptr;
};

// The first write to an inherited key must create the key in the child. The value is converted to
// the type the key has in the parent, so 12 written to Title is stored as the text "12".
TEST_F(ScriptPropertyKeysTest, SettingAParentsKeyMakesItTheSetsOwn) {
    EXPECT_TRUE(RunLua(R"(
        expect_eq(GetKey("Speed"), 1, "read through the parent")
        SetKey("Speed", 5)
        expect_eq(GetKey("Speed"), 5)
        SetKey("Title", 12)
        expect_eq(GetKey("Title"), "12", "a number into a text key")
    )", "keys.lua"));
    EXPECT_EQ(OwnSpeed(mpChild), 5.0f);
    EXPECT_EQ(OwnSpeed(mpParent), 1.0f) << "the parent keeps its value";
    // A script write marks the set it landed in, and the parent, which was just read, stays
    // unmarked.
    EXPECT_TRUE(mpChild->HasFlags(PropertySet::eFlag_ScriptValues));
    EXPECT_FALSE(mpParent->HasFlags(PropertySet::eFlag_ScriptValues));
}

// Separates three outcomes for a write that does not happen: a value of the wrong type is an
// error, nil or no value is passed over silently, and an unknown key gives an unlabelled line.
TEST_F(ScriptPropertyKeysTest, RefusedWritesChangeNothingAndAreReported) {
    struct Case {
        const char* code;
        int errors;      // "ScriptError"
        int unlabelled;  // level 0 without a label
    };
    const Case cases[] = {
        {"SetKey('Speed', true)", 1, 0},
        {"SetKey('Speed', {1})", 1, 0},
        {"SetKey('Speed', nil)", 0, 0},
        {"SetKey('Speed')", 0, 0},
        {"SetKey('Unknown', 3)", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Both counts are taken before the script runs, since lines from the earlier rows are
        // still in the console.
        const int errors = CountReports(*mpConsole, "ScriptError");
        const int unlabelled = CountReports(*mpConsole, "");
        EXPECT_TRUE(RunLua(c.code, "refused.lua"));
        EXPECT_EQ(CountReports(*mpConsole, "ScriptError") - errors, c.errors);
        EXPECT_EQ(CountReports(*mpConsole, "") - unlabelled, c.unlabelled);
        // Speed is inherited, so a refused write must stop before the child gets a key of its own;
        // otherwise the child would hide the parent's value.
        EXPECT_EQ(OwnSpeed(mpChild), -1.0f) << "no own key was made";
        EXPECT_FALSE(mpChild->ExistKey(Symbol("Unknown"), true));
    }


    // Started with a command line: an unknown key is not reported.
    ScriptTest::FakeApplication application;
    application.mbCommandLine = true;
    // Declared after `application`, so it is destroyed first and the service object outlives its
    // installation.
    const ScopedService<ScriptApplicationService> installed(application);
    const int unlabelled = CountReports(*mpConsole, "");
    EXPECT_TRUE(RunLua("SetKey('Unknown', 3)", "quiet.lua"));
    EXPECT_EQ(CountReports(*mpConsole, ""), unlabelled);
}

// Each of these three flags on its own must keep a script write from adding eFlag_ScriptValues.
TEST_F(ScriptPropertyKeysTest, SetsThatKeepTheirFlagsAreNotMarked) {
    for (const uint32_t flag : {PropertySet::eFlag_NeverSaved, PropertySet::eFlag_TrackModifications,
                                PropertySet::eFlag_SaveGameUser}) {
        // Flags from the round before are still set, so all four are cleared to leave just the one
        // under test. Speed does stay the child's own key from the second round on.
        mpChild->ClearFlags(PropertySet::eFlag_ScriptValues | PropertySet::eFlag_NeverSaved |
                            PropertySet::eFlag_TrackModifications | PropertySet::eFlag_SaveGameUser);
        mpChild->SetFlags(flag);
        EXPECT_TRUE(RunLua("SetKey('Speed', 2)", "flags.lua"));
        EXPECT_FALSE(mpChild->HasFlags(PropertySet::eFlag_ScriptValues)) << std::hex << flag;
    }
}

TEST_F(ScriptPropertyKeysTest, MissingValuesReadAsNilWithAReport) {
    EXPECT_TRUE(RunLua(R"(
        expect_eq(GetKey("Unknown"), nil)
    )", "missing.lua"));
    // Reading an unknown key is noted under "ScriptOutput", not as a script error.
    EXPECT_EQ(CountReports(*mpConsole, "ScriptOutput"), 1);

    // Through handles: an empty one reads nil and writes nothing.
    const Handle<PropertySet> child = mpChild->GetHandle();
    ScriptManager::PushPropertyValue(L, child, Symbol("Speed"), true);
    ScriptManager::PushPropertyValue(L, HandleBase(), Symbol("Speed"), true);
    // Slot 1 holds the parent's Speed, read through the child's handle, and slot 2 the nil pushed
    // for the empty handle.
    EXPECT_EQ(lua_tonumber(L, 1), 1);
    EXPECT_TRUE(lua_isnil(L, 2));
    lua_settop(L, 0);
    lua_pushnumber(L, 6);
    ScriptManager::SetPropertyValue(L, HandleBase(), Symbol("Speed"), 1);
    // The write through the empty handle reached no set. The next one passes the same slot with
    // the child's handle and stores 6.
    EXPECT_EQ(OwnSpeed(mpChild), -1.0f);
    ScriptManager::SetPropertyValue(L, child, Symbol("Speed"), 1);
    EXPECT_EQ(OwnSpeed(mpChild), 6.0f);
    lua_settop(L, 0);
    // Still the one report from GetKey("Unknown"): neither the read nor the write through the
    // empty handle added another.
    EXPECT_EQ(CountReports(*mpConsole, "ScriptOutput"), 1);
}

TEST_F(ScriptPropertyKeysTest, SetsArePushedAsTheirOwnHandlesRecord) {
    PropertySet unnamed;
    // A set made as a local has no handle of its own, so there is no record to push: the returned
    // pointer is empty and Lua gets nil.
    EXPECT_FALSE(ScriptManager::PushValue(L, &unnamed, GetMetaClassDescription<PropertySet>()));
    EXPECT_TRUE(lua_isnil(L, -1)) << "a set without its own handle is nil";
    const Ptr<ScriptObject> pushed = ScriptManager::PushValue(L, mpParent, GetMetaClassDescription<PropertySet>());
    ASSERT_TRUE(pushed);
    // The script object is bound to the handle's record and not to the PropertySet, so code that
    // takes such an object back must expect a HandleObjectInfo.
    EXPECT_EQ(pushed->GetObject(), mpParent->GetOwnHandleInfo());
    EXPECT_EQ(pushed->GetObjectDescription(), GetMetaClassDescription<HandleObjectInfo>());
    PropertySet copy;
    // The target type is the set although the table stands for a record, so GetValue has to go
    // through the record to the set it names and copy that.
    EXPECT_TRUE(ScriptManager::GetValue(L, -1, &copy, GetMetaClassDescription<PropertySet>()));
    float speed = 0;
    EXPECT_TRUE(copy.GetKeyValue<float>(Symbol("Speed"), speed));
    EXPECT_EQ(speed, 1.0f) << "a set's record converts into a copy of the set";
}

// A container read from a key is handed to Lua as an object bound to the value inside the set, not
// as a copy. The key is flagged for this, and the script object holds a handle to the set that
// owns the value.
TEST_F(ScriptPropertyKeysTest, ContainerKeysRememberTheirSet) {
    EXPECT_TRUE(RunLua(R"(
        list = GetKey("List")
        expect_eq(type(list), "table")
    )", "container_key.lua"));
    const PropertySet::KeyInfo* key = mpChild->FindOwnKey(Symbol("List"));
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->mFlags.mFlags & PropertySet::KeyInfo::eKey_ScriptContainer);
    // Looked up by the address of the stored value, which finds the object made by GetKey because
    // that is what the table was bound to.
    const Ptr<ScriptObject> scriptObject = ScriptObject::Find(key->mValue.GetValueAddress());
    ASSERT_TRUE(scriptObject);
    EXPECT_EQ(scriptObject->GetOwnerHandle().GetHandleObjectInfo(), mpChild->GetOwnHandleInfo());
}

}  // namespace
