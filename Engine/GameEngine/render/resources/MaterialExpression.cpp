/*
 * Interprets byte programs that compute on a stack of four-component vectors and hands back the
 * vector left on top. A table built at compile time gives the operand bytes and pops of an
 * instruction, so one check ahead of the switch covers program and stack bounds; the cases that
 * read inputs check those themselves. The stack and its count belong to the caller's state, and
 * the count is written back when a run finishes, so entries left over are there for the next run.
 * EvaluateMaterialPreShader runs the same interpreter from an offset into a larger buffer.
 */
#include "GameEngine/render/resources/MaterialExpression.h"

#include <bit>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "immediate floats are read in place");

namespace {

constexpr uint8_t kOpNothing = 0;
constexpr uint8_t kOpEnd = 1;
// Size of the shape table and first value that is not an instruction; the interpreter treats it
// and higher ones like kOpEnd. A new instruction needs this raised, a shape and a case in the
// switch.
constexpr uint8_t kOpCount = 53;

// What an instruction takes from the program and the stack; every
// instruction but 0 and 1 then pushes one value. The switch below may read
// and write without further stack checks.
struct ExpressionOpShape {
    uint8_t mOperandBytes;
    uint8_t mPops;
};

struct ExpressionOpShapes {
    ExpressionOpShape mShapes[kOpCount];

    // The order matters: the first loop gives 10 and up the unary shape, and the lines after it
    // overwrite the exceptions. 0 and 1 keep an empty shape, which is not looked up.
    constexpr ExpressionOpShapes() : mShapes{} {
        for (uint8_t op = 10; op < kOpCount; ++op)
            mShapes[op] = {0, 1};  // unary unless listed below
        // Instruction 1 + n carries n floats of 4 bytes: 4 has n = 3 and so 12 operand bytes.
        for (uint8_t n = 1; n <= 4; ++n)
            mShapes[1 + n] = {uint8_t(4 * n), 0};  // 2 to 5: immediates
        // The operand byte is the index of the first input float to load.
        for (uint8_t op = 6; op <= 9; ++op)
            mShapes[op] = {1, 0};
        for (uint8_t op = 20; op <= 26; ++op)
            mShapes[op] = {0, 2};
        mShapes[27] = {0, 3};
        mShapes[28] = {0, 2};
        // Four operand bytes, one selector for each component of the swizzle.
        mShapes[29] = {4, 1};
        // Two operand bytes: where the matrix and the offset start in the inputs.
        mShapes[34] = {2, 1};
        // Pushes the time, so it takes nothing from program or stack.
        mShapes[35] = {0, 0};
        for (uint8_t op = 46; op <= 50; ++op)
            mShapes[op] = {0, 2};
        mShapes[51] = {0, 3};
        mShapes[52] = {0, 4};
    }
};

constexpr ExpressionOpShapes kOpShapes;

// An immediate can start at any byte of the program, so it is copied out rather than read through
// a float pointer, which would need alignment.
float ReadImmediate(const uint8_t* at) {
    float value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

constexpr Vector4 Splat(float value) { return {value, value, value, value}; }

template <typename F>
Vector4 PerComponent(const Vector4& a, F f) {
    return {f(a.x), f(a.y), f(a.z), f(a.w)};
}

template <typename F>
Vector4 PerComponent(const Vector4& a, const Vector4& b, F f) {
    return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
}

// Compares bits, not values: four equal NaNs count as a splat, and 0 mixed with -0 does not, so
// the shortcut cannot change a result.
bool IsSplat(const Vector4& a) {
    uint32_t bits[4];
    std::memcpy(bits, &a, sizeof(bits));
    return bits[0] == bits[1] && bits[0] == bits[2] && bits[0] == bits[3];
}

// For the library functions: a scalar (the same bits in all four components)
// costs one call, with the same result as four.
template <typename F>
Vector4 PerComponentOnce(const Vector4& a, F f) {
    return IsSplat(a) ? Splat(f(a.x)) : PerComponent(a, f);
}

// Both operands must be splats; if one varies, the components can differ and four calls are made.
template <typename F>
Vector4 PerComponentOnce(const Vector4& a, const Vector4& b, F f) {
    return IsSplat(a) && IsSplat(b) ? Splat(f(a.x, b.x)) : PerComponent(a, b, f);
}

// Kept apart from Vector4::Dot so that the order of the sums is fixed here.
float Dot4(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Selectors 1 to 4 pick a component of the source, 5 and 6 are 0 and 1; 0
// ends the swizzle and 7 or more skips a component.
Vector4 Swizzle(const Vector4& a, const uint8_t* selectors) {
    const float picks[6] = {a.x, a.y, a.z, a.w, 0.0f, 1.0f};
    // Starts as a copy of the source, so components skipped or behind the end keep their value:
    // selectors 3, 6, 0 turn (x, y, z, w) into (z, 1, z, w).
    float result[4] = {a.x, a.y, a.z, a.w};
    for (int i = 0; i < 4; ++i) {
        const uint8_t selector = selectors[i];
        if (selector == 0)
            break;
        if (selector <= 6)
            result[i] = picks[selector - 1];
    }
    return {result[0], result[1], result[2], result[3]};
}

} // namespace

// Runs until an end instruction and pops the top entry into out. An error returns early with out
// and state.mCount untouched, though stack entries may have been overwritten. Finishing on an
// empty stack also leaves out as it was.
MaterialExpressionResult EvaluateMaterialExpression(Vector4& out, MaterialExpressionState& state, const float time,
                                                    const uint8_t* program, const size_t size) {
    using Result = MaterialExpressionResult;
    const uint8_t* pc = program;
    const uint8_t* const end = program + size;
    const float* const inputs = state.mpInputs;
    const uint32_t inputCount = state.mInputCount;
    Vector4* const stack = state.mStack;
    int32_t count = state.mCount;
    // A full stack is accepted at the start, since an instruction that pops can still run on it.
    // Past this test the count stays within 0 to kStackSize.
    if (count < 0 || count > MaterialExpressionState::kStackSize)
        return count < 0 ? Result::StackUnderflow : Result::StackOverflow;

    // True when n floats from element `first` lie inside the inputs.
    const auto inputsHold = [inputCount](uint32_t first, uint32_t n) { return first + n <= inputCount; };

    for (;;) {
        // Reaching the last byte without an end instruction is an error, and so is an empty
        // program.
        if (pc == end)
            return Result::NoEnd;
        const uint8_t op = *pc++;
        if (op == kOpEnd || op >= kOpCount)
            break;
        if (op == kOpNothing)
            continue;
        const ExpressionOpShape shape = kOpShapes.mShapes[op];
        // Checked before pc moves, so the operands can be read below without further tests.
        if (size_t(end - pc) < shape.mOperandBytes)
            return Result::NoEnd;
        // Entries left under the operands: the result goes above them, so
        // there must be 0 to 63.
        const uint32_t below = uint32_t(count - shape.mPops);
        // One unsigned comparison catches both ends. Count 1 with 2 pops gives -1, which wraps to
        // a huge value: underflow. Count 64 with no pops gives 64: overflow. Count 64 with 1 pop
        // gives 63 and passes.
        if (below >= uint32_t(MaterialExpressionState::kStackSize))
            return count < shape.mPops ? Result::StackUnderflow : Result::StackOverflow;
        const uint8_t* const operands = pc;
        pc += shape.mOperandBytes;

        // a is the top entry, b the one below it, c below that; the result
        // replaces the lowest entry popped (or goes above the top).
        Vector4& result = stack[below];
        // These return copies. The result often shares its slot with an operand, so references
        // would let a write change what is still to be read.
        const auto a = [&] { return stack[count - 1]; };
        const auto b = [&] { return stack[count - 2]; };
        const auto c = [&] { return stack[count - 3]; };

        switch (op) {
        case 2: result = Splat(ReadImmediate(operands)); break;
        case 3: result = {ReadImmediate(operands), ReadImmediate(operands + 4), 0.0f, 0.0f}; break;
        case 4: result = {ReadImmediate(operands), ReadImmediate(operands + 4), ReadImmediate(operands + 8), 0.0f}; break;
        case 5:
            result = {ReadImmediate(operands), ReadImmediate(operands + 4), ReadImmediate(operands + 8),
                      ReadImmediate(operands + 12)};
            break;
        case 6:
        case 7:
        case 8:
        case 9: {
            const uint32_t first = operands[0];
            // The instruction number gives the float count: 6 reads 1 and 9 reads 4. The index is
            // a single byte, so the sum cannot overflow.
            if (!inputsHold(first, uint32_t(op) - 5))
                return Result::InputOutOfRange;
            const float* const in = inputs + first;
            switch (op) {
            case 6: result = Splat(in[0]); break;
            case 7: result = {in[0], in[1], 0.0f, 0.0f}; break;
            case 8: result = {in[0], in[1], in[2], 0.0f}; break;
            default: result = {in[0], in[1], in[2], in[3]}; break;
            }
            break;
        }
        case 10: result = PerComponent(a(), [](float v) { return -v; }); break;
        case 11: result = PerComponent(a(), [](float v) { return 1.0f - v; }); break;
        case 12: result = PerComponent(a(), [](float v) { return 2.0f * v; }); break;
        case 13: result = PerComponent(a(), [](float v) { return std::sqrt(v); }); break;
        case 14:
            // A NaN passes through.
            result = PerComponent(a(), [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); });
            break;
        case 15: {
            // The weights add up to 1, so equal x, y and z come out unchanged; w plays no part.
            const Vector4 v = a();
            result = Splat(0.3f * v.x + 0.59f * v.y + 0.11f * v.z);
            break;
        }
        case 16: result = Splat(std::sqrt(Dot4(a(), a()))); break;
        // The length covers all four components, so w has to be 0 for the length of a
        // three-component vector.
        case 17: result = PerComponentOnce(a(), [](float v) { return std::sin(v); }); break;
        case 18: result = PerComponentOnce(a(), [](float v) { return std::cos(v); }); break;
        case 19: result = PerComponentOnce(a(), [](float v) { return std::tan(v); }); break;
        case 20: result = PerComponent(a(), b(), [](float x, float y) { return x + y; }); break;
        case 21: result = PerComponent(a(), b(), [](float x, float y) { return x - y; }); break;
        // The top entry is the left operand: pushing 2 and then 5 gives 5 - 2 = 3. Division and
        // power follow the same order, with dividend and base on top.
        case 22: result = PerComponent(a(), b(), [](float x, float y) { return x * y; }); break;
        case 23: result = PerComponent(a(), b(), [](float x, float y) { return x / y; }); break;
        case 24: result = PerComponentOnce(a(), b(), [](float x, float y) { return std::pow(x, y); }); break;
        case 25: result = Splat(Dot4(a(), b())); break;
        case 26: {
            // Top entry cross the one below. The order decides the sign, and w is set to 0.
            const Vector4 u = a(), v = b();
            result = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 0.0f};
            break;
        }
        case 27: {
            // Blends from the top entry to the one below by the third, component by component and
            // without clamping: 2 on top, 10 below and 0.25 give 2 + 8 * 0.25 = 4.
            const Vector4 u = a(), v = b(), t = c();
            result = {u.x + (v.x - u.x) * t.x, u.y + (v.y - u.y) * t.y, u.z + (v.z - u.z) * t.z,
                      u.w + (v.w - u.w) * t.w};
            break;
        }
        case 28: {
            const Vector4 u = a(), v = b();
            result = {u.x * v.x, u.y * v.x, u.z, 0.0f};
            break;
        }
        case 29: result = Swizzle(a(), operands); break;
        case 30: result = Splat(a().x); break;
        case 31: result = Splat(a().y); break;
        case 32: result = Splat(a().z); break;
        case 33: result = Splat(a().w); break;
        case 34: {
            const uint32_t matrix = operands[0], offset = operands[1];
            // Both ranges are checked before either is read: 4 floats for the matrix and 2 for the
            // offset, which need not lie together.
            if (!inputsHold(matrix, 4) || !inputsHold(offset, 2))
                return Result::InputOutOfRange;
            const Vector4 v = a();
            // The matrix is stored column by column: its first two floats multiply x and its last
            // two multiply y. The offset is added on top.
            result = {inputs[offset] + inputs[matrix] * v.x + inputs[matrix + 2] * v.y,
                      inputs[offset + 1] + inputs[matrix + 1] * v.x + inputs[matrix + 3] * v.y, 0.0f, 0.0f};
            break;
        }
        case 35: result = Splat(time); break;
        case 36: result = PerComponentOnce(a(), [](float v) { return std::asin(v); }); break;
        case 37: result = PerComponentOnce(a(), [](float v) { return std::acos(v); }); break;
        case 38: result = PerComponentOnce(a(), [](float v) { return std::atan(v); }); break;
        case 39: result = PerComponent(a(), [](float v) { return std::fabs(v); }); break;
        case 40: result = PerComponent(a(), [](float v) { return std::floor(v); }); break;
        case 41: result = PerComponent(a(), [](float v) { return std::ceil(v); }); break;
        // Truncation keeps the sign of the input: -1.25 gives -0.25, where subtracting the floor
        // would give 0.75.
        case 42: result = PerComponent(a(), [](float v) { return v - std::trunc(v); }); break;
        case 43: {
            const Vector4 v = a();
            // As with instruction 16, w counts towards the length.
            const float scale = 1.0f / std::sqrt(Dot4(v, v));
            result = v * scale;
            break;
        }
        case 44: result = PerComponent(a(), [](float v) { return 1.0f / v; }); break;
        case 45: result = PerComponent(a(), [](float v) { return 1.0f / std::sqrt(v); }); break;
        case 46: {
            // The incident vector is on top and the normal below it. The formula i - 2 (i . n) n
            // mirrors correctly for a normal of length 1; it is not normalised here.
            const Vector4 incident = a(), normal = b();
            const float scale = 2.0f * Dot4(incident, normal);
            result = PerComponent(incident, normal, [scale](float i, float n) { return i - scale * n; });
            break;
        }
        // With a NaN on either side the comparison is false and the lower entry is the result; the
        // maximum below behaves the same way.
        case 47: result = PerComponent(a(), b(), [](float x, float y) { return x < y ? x : y; }); break;
        case 48: result = PerComponent(a(), b(), [](float x, float y) { return x > y ? x : y; }); break;
        case 49:
            // The top entry is y and the one below it x, as the lambda's parameter names show.
            result = PerComponentOnce(a(), b(), [](float y, float x) { return float(std::atan2(double(y), double(x))); });
            break;
        case 50: result = {b().x, a().x, 0.0f, 0.0f}; break;
        // The entry pushed first becomes x: pushing 1, 2 and 3 gives (1, 2, 3, 0). The forms for
        // two and four entries keep that order.
        case 51: result = {c().x, b().x, a().x, 0.0f}; break;
        case 52: result = {stack[count - 4].x, c().x, b().x, a().x}; break;
        }
        // Pops and push in one step: what lay under the operands, plus the result.
        count = int32_t(below) + 1;
    }

    // The result is popped, so a run that pushes one value leaves the stack as high as it found
    // it.
    if (count > 0)
        out = stack[--count];
    state.mCount = count;
    return Result::Finished;
}

// An offset equal to the size is refused as well, since no byte would be left to run. The program
// may extend to the end of the buffer, whose remaining size is passed on.
MaterialExpressionResult EvaluateMaterialPreShader(Vector4& out, MaterialExpressionState& state, const float time,
                                                   const uint8_t* buffer, const size_t size, const int32_t offset) {
    if (offset < 0 || size_t(offset) >= size)
        return MaterialExpressionResult::OffsetOutOfRange;
    return EvaluateMaterialExpression(out, state, time, buffer + offset, size - size_t(offset));
}

// A value outside the enumeration falls through the switch to the last return, so the caller gets
// a printable name in that case too.
const char* GetMaterialExpressionResultName(const MaterialExpressionResult result) {
    switch (result) {
    case MaterialExpressionResult::Finished: return "finished";
    case MaterialExpressionResult::NoEnd: return "no end";
    case MaterialExpressionResult::StackOverflow: return "stack overflow";
    case MaterialExpressionResult::StackUnderflow: return "stack underflow";
    case MaterialExpressionResult::InputOutOfRange: return "input out of range";
    case MaterialExpressionResult::OffsetOutOfRange: return "offset out of range";
    }
    return "unknown";
}
