#pragma once

// An animated value computed by a script: a table with "name", "data_type"
// (the value type's name), "type" (the kind), "behaviour" (1: flag 0x80000,
// 2: flag 0x100000) and a method "ComputeValue"(table, controller, time)
// whose last result is the value. The value keeps registry references to
// the table and the method's name while it lives. Main thread only, on the engine's script state.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/script/ScriptValueTable.h"

#include <cstdint>

class ScriptCall;

class LuaAnimatedValueBase final : public AnimationValueInterfaceBase {
public:
    static constexpr uint32_t kFlagBehaviourOne = 0x80000;
    static constexpr uint32_t kFlagBehaviourTwo = 0x100000;

    LuaAnimatedValueBase() = default;
    LuaAnimatedValueBase(const LuaAnimatedValueBase&) = delete;
    LuaAnimatedValueBase& operator=(const LuaAnimatedValueBase&) = delete;
    // Drops the table reference while the state it was taken on lives.
    ~LuaAnimatedValueBase() override;

    MetaClassDescription* GetValueType() const override { return mpValueType; }
    // Computes the script value into the record's value, which then counts
    // with the given contribution (1 when none is given). Nothing without a
    // value type.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;

    // Reads the table argument of the script call and keeps a reference to
    // it; the stack is left as it was. Nothing is read from what is not a
    // table.
    void InitFromTable(const ScriptCall& call, int arg);
    // Calls the table's "ComputeValue" and converts its result into `out`, a
    // value of the value type. A float output holds 0.5 first; any output
    // keeps what it held when the call fails, answers nothing or answers
    // what does not convert. The stack is left as it was.
    void ComputeScriptValue(void* out, PlaybackController* controller, float time);

    bool HasTable() const { return mReference.mTable > 0; }

private:
    MetaClassDescription* mpValueType = nullptr;
    ScriptValueTableReference mReference;
};
