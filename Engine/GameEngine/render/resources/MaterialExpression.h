#pragma once

// The pre-shader evaluator: a stack machine over four-float vectors that runs
// the small byte-code programs of compiled materials on the CPU, once per
// program per material instance per frame. A scalar is held in all four
// components.
//
// Program bytes: an opcode byte, then its operands. Immediate floats are
// 32-bit little-endian; an input operand is one byte, an element index into
// the caller's input floats. An instruction pops its operands (the first one
// being the top of the stack) and pushes one result; the vector builders
// (opcodes 50 to 52) take their components in push order.
//
// Programs come from content, so nothing about them is trusted: a run stops
// with a refusal, before touching memory outside the program, the stack or
// the inputs, when the program runs out of bytes before its end, would hold
// more than 64 values or pop an empty stack, or names an input past the
// caller's count. A refused run leaves the output as the caller set it and
// the stack count where the run found it.
//
// The state belongs to one thread at a time; nothing is allocated.

#include "GameEngine/core/Vector.h"

#include <cstddef>
#include <cstdint>

struct MaterialExpressionState {
    static constexpr int32_t kStackSize = 64;

    // The material's parameter floats (its pre-shader block).
    const float* mpInputs = nullptr;
    uint32_t mInputCount = 0;
    // Entries in use. A program may leave values below its result; the next
    // run on the same state starts above them.
    int32_t mCount = 0;
    Vector4 mStack[kStackSize];
};

enum class MaterialExpressionResult : uint8_t {
    Finished,         // end reached; the top entry, if any, was popped into the output
    NoEnd,            // the bytes ran out inside or before an instruction
    StackOverflow,    // a push past 64 entries
    StackUnderflow,   // a pop from too few entries
    InputOutOfRange,  // an input element at or past the caller's count
    OffsetOutOfRange, // a program offset outside the pre-shader buffer
};

// Runs `program` (`size` bytes) from its first byte until opcode 1 or any
// opcode above 52. When it finishes with a non-empty stack the top entry is
// popped into `out`; otherwise `out` keeps the caller's value.
MaterialExpressionResult EvaluateMaterialExpression(Vector4& out, MaterialExpressionState& state, float time,
                                                    const uint8_t* program, size_t size);

// The program at byte `offset` of a material's pre-shader buffer (`size`
// bytes); it may run to the buffer's end. A negative offset or one at or past
// the end is refused.
MaterialExpressionResult EvaluateMaterialPreShader(Vector4& out, MaterialExpressionState& state, float time,
                                                   const uint8_t* buffer, size_t size, int32_t offset);

// "finished", "no end", ... for messages.
const char* GetMaterialExpressionResultName(MaterialExpressionResult result);
