// Values a script table computes, added to an animation from Lua with
// AnimationAddLuaEntry: what the table sets up, and what its ComputeValue
// yields into float and text outputs.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/chores/LuaAnimatedValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/playback/PlaybackController.h"

#include <lua.hpp>

#include <string>

namespace {

class LuaAnimatedValues : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterChoresScriptFunctions();
        ScriptFixture::SetUp();
        mHeld.Hold("tide.anm", &mTide);
    }
    void TearDown() override {
        mTide.ClearValues();
        ScriptManager::Shutdown();
        mHeld.Release();
        ScriptFixture::TearDown();
    }

    // Adds a value of the table text; the value added, or null.
    LuaAnimatedValueBase* Add(const std::string& table) {
        const uint32_t before = mTide.GetValueCount();
        EXPECT_TRUE(ScriptTest::RunLua("expect_eq(AnimationAddLuaEntry('tide.anm', " + table + "), true)"));
        if (mTide.GetValueCount() != before + 1)
            return nullptr;
        return static_cast<LuaAnimatedValueBase*>(mTide.GetValue(before));
    }

    Animation mTide;
    ScriptTest::HeldObjects mHeld;
};

TEST_F(LuaAnimatedValues, TheTableSetsNameTypeKindAndBehaviour) {
    struct Case {
        const char* table;
        uint32_t kind;
        uint32_t flags;   // of the two behaviour flags
        bool bFloat;
    };
    const Case cases[] = {
        {"{name = 'v', data_type = 'float', type = 5, behaviour = 2}", 5, LuaAnimatedValueBase::kFlagBehaviourTwo, true},
        {"{name = 'v', data_type = 'float', type = 5, behaviour = 1}", 5, LuaAnimatedValueBase::kFlagBehaviourOne, true},
        {"{name = 'v', data_type = 'float', type = 5, behaviour = 3}", 5, 0, true},
        // The kind is one byte.
        {"{name = 'v', data_type = 'float', type = 0x105}", 5, 0, true},
        // Missing keys: no type, kind 0, no behaviour.
        {"{}", 0, 0, false},
        {"{name = 'v', data_type = 'no such type'}", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        LuaAnimatedValueBase* const value = Add(c.table);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetKind(), c.kind);
        EXPECT_EQ(value->GetFlags() & 0xffffffu, c.flags) << "no other flag";
        EXPECT_EQ(value->GetValueType(), c.bFloat ? GetMetaClassDescription<float>() : nullptr);
        EXPECT_EQ(value->GetName(), Symbol(std::string(c.table) == "{}" ? "" : "v"));
    }
    // Nothing to add to, or nothing to add.
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(AnimationAddLuaEntry('missing.anm', {}), false) "
                                   "expect_eq(AnimationAddLuaEntry('tide.anm', 3), false)"));
    EXPECT_EQ(mTide.GetValueCount(), std::size(cases));
}

TEST_F(LuaAnimatedValues, ComputeValueFillsTheOutput) {
    struct Case {
        const char* body;
        float expected;
    };
    const Case cases[] = {
        {"return 0.25", 0.25f},
        {"return", 0.5f},
        {"error('the tide turned')", 0.5f},
        {"return true", 0.5f},
        // Text that is no number does not fit a float; text that reads as
        // one does.
        {"return 'abc'", 0.5f},
        {"return '12abc'", 0.5f},
        {"return ''", 0.5f},
        {"return '2.5'", 2.5f},
        {"return {}", 0.5f},
        // Every result is kept; the last one is the value.
        {"return 0.75, 0.25", 0.25f},
        // Method call: the table, the controller, the time.
        {"if self.name == 'v' and controller ~= nil then return time * 2 end return 0", 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        LuaAnimatedValueBase* const value =
            Add(std::string("{name = 'v', data_type = 'float', ComputeValue = function(self, controller, time) ") +
                c.body + " end}");
        ASSERT_NE(value, nullptr);
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        float out = 9.0f;
        const int top = lua_gettop(L);
        value->ComputeScriptValue(&out, controller.Get(), 1.5f);
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(out, c.expected);
    }
    // ComputeValue is not a function: the call fails, 0.5 stays.
    LuaAnimatedValueBase* const value = Add("{name = 'v', data_type = 'float', ComputeValue = 4}");
    ASSERT_NE(value, nullptr);
    float out = 9.0f;
    value->ComputeScriptValue(&out, nullptr, 0.0f);
    EXPECT_EQ(out, 0.5f);
}

// The method is read from the table at each call, through its metatable too.
TEST_F(LuaAnimatedValues, TheMethodIsReadAtEachCall) {
    ASSERT_TRUE(ScriptTest::RunLua("tide = setmetatable({name = 'v', data_type = 'float'},\n"
                                   "    {__index = {ComputeValue = function() return 0.25 end}})"));
    LuaAnimatedValueBase* const value = Add("tide");
    ASSERT_NE(value, nullptr);
    const struct {
        const char* change;
        float expected;
    } steps[] = {
        {"", 0.25f},
        {"tide.ComputeValue = function() return 0.75 end", 0.75f},
        {"tide.ComputeValue = nil", 0.25f},
        {"getmetatable(tide).__index = nil", 0.5f},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        ASSERT_TRUE(ScriptTest::RunLua(step.change));
        float out = 9.0f;
        value->ComputeScriptValue(&out, nullptr, 0.0f);
        EXPECT_EQ(out, step.expected);
    }
}

// Only a float output holds 0.5 first; an unknown type converts nothing.
TEST_F(LuaAnimatedValues, OtherOutputsKeepWhatTheyHeld) {
    LuaAnimatedValueBase* const text =
        Add("{name = 't', data_type = 'String', ComputeValue = function(self) return self.answer end}");
    LuaAnimatedValueBase* const unknown =
        Add("{name = 'u', data_type = 'no such type', ComputeValue = function() return 0.25 end}");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(unknown, nullptr);
    String out = "slack";
    text->ComputeScriptValue(&out, nullptr, 0.0f);
    EXPECT_EQ(out, "slack");
    ASSERT_TRUE(ScriptTest::RunLua("answer = 'flood'"));
    LuaAnimatedValueBase* const answering =
        Add("{name = 't', data_type = 'String', ComputeValue = function() return answer end}");
    ASSERT_NE(answering, nullptr);
    answering->ComputeScriptValue(&out, nullptr, 0.0f);
    EXPECT_EQ(out, "flood");
    float number = 9.0f;
    unknown->ComputeScriptValue(&number, nullptr, 0.0f);
    EXPECT_EQ(number, 9.0f);
}

TEST_F(LuaAnimatedValues, TheInterfaceComputesWithTheCallersContribution) {
    LuaAnimatedValueBase* const value =
        Add("{name = 'v', data_type = 'float', ComputeValue = function() return 0.25 end}");
    ASSERT_NE(value, nullptr);
    ComputedValue<float> record;
    const float contribution = 0.75f;
    value->ComputeValue(&record, nullptr, 0.0f, &contribution);
    EXPECT_EQ(record.mValue, 0.25f);
    EXPECT_EQ(record.mContribution, 0.75f);
    EXPECT_EQ(record.mPassThrough, 1.0f);
}

// The value keeps its table alive, and lets it go when it goes.
TEST_F(LuaAnimatedValues, TheTableLivesAsLongAsTheValue) {
    ASSERT_NE(Add("setmetatable({name = 'v'}, {__gc = function() collected = true end})"), nullptr);
    ASSERT_TRUE(ScriptTest::RunLua("collectgarbage() collectgarbage() expect_eq(collected, nil)"));
    mTide.ClearValues();
    ASSERT_TRUE(ScriptTest::RunLua("collectgarbage() collectgarbage() expect_eq(collected, true)"));
}

}  // namespace
