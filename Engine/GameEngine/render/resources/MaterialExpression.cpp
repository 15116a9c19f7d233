#include "GameEngine/render/resources/MaterialExpression.h"

#include <bit>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "immediate floats are read in place");

namespace {

constexpr uint8_t kOpNothing = 0;
constexpr uint8_t kOpEnd = 1;
constexpr uint8_t kOpCount = 53;

// What an instruction takes from the program and the stack; the switch below
// may then read and write without further stack checks.
struct ExpressionOpShape {
    uint8_t mOperandBytes;
    uint8_t mPops;
    uint8_t mPushes;
};

constexpr ExpressionOpShape MakeOpShape(uint8_t operandBytes, uint8_t pops, uint8_t pushes) {
    return {operandBytes, pops, pushes};
}

struct ExpressionOpShapes {
    ExpressionOpShape mShapes[kOpCount];

    constexpr ExpressionOpShapes() : mShapes{} {
        for (uint8_t op = 10; op < kOpCount; ++op)
            mShapes[op] = MakeOpShape(0, 1, 1);  // unary unless listed below
        mShapes[0] = MakeOpShape(0, 0, 0);
        mShapes[1] = MakeOpShape(0, 0, 0);
        for (uint8_t n = 1; n <= 4; ++n)
            mShapes[1 + n] = MakeOpShape(uint8_t(4 * n), 0, 1);  // 2 to 5: immediates
        for (uint8_t op = 6; op <= 9; ++op)
            mShapes[op] = MakeOpShape(1, 0, 1);
        for (uint8_t op = 20; op <= 26; ++op)
            mShapes[op] = MakeOpShape(0, 2, 1);
        mShapes[27] = MakeOpShape(0, 3, 1);
        mShapes[28] = MakeOpShape(0, 2, 1);
        mShapes[29] = MakeOpShape(4, 1, 1);
        mShapes[34] = MakeOpShape(2, 1, 1);
        mShapes[35] = MakeOpShape(0, 0, 1);
        for (uint8_t op = 46; op <= 50; ++op)
            mShapes[op] = MakeOpShape(0, 2, 1);
        mShapes[51] = MakeOpShape(0, 3, 1);
        mShapes[52] = MakeOpShape(0, 4, 1);
    }
};

constexpr ExpressionOpShapes kOpShapes;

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

// Kept apart from Vector4::Dot so that the order of the sums is fixed here.
float Dot4(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

float Component(const Vector4& v, int index) {
    switch (index) {
    case 0: return v.x;
    case 1: return v.y;
    case 2: return v.z;
    default: return v.w;
    }
}

float& Component(Vector4& v, int index) {
    switch (index) {
    case 0: return v.x;
    case 1: return v.y;
    case 2: return v.z;
    default: return v.w;
    }
}

// Selectors 1 to 4 pick a component of the source, 5 and 6 are 0 and 1; 0
// ends the swizzle and 7 or more skips a component.
Vector4 Swizzle(const Vector4& a, const uint8_t* selectors) {
    Vector4 result = a;
    for (int i = 0; i < 4; ++i) {
        const uint8_t selector = selectors[i];
        if (selector == 0)
            break;
        if (selector <= 4)
            Component(result, i) = Component(a, selector - 1);
        else if (selector <= 6)
            Component(result, i) = float(selector - 5);
    }
    return result;
}

} // namespace

MaterialExpressionResult EvaluateMaterialExpression(Vector4& out, MaterialExpressionState& state, const float time,
                                                    const uint8_t* program, const size_t size) {
    using Result = MaterialExpressionResult;
    const uint8_t* pc = program;
    const uint8_t* const end = program + size;
    const float* const inputs = state.mpInputs;
    const uint32_t inputCount = state.mInputCount;
    Vector4* const stack = state.mStack;
    int32_t count = state.mCount;
    if (count < 0 || count > MaterialExpressionState::kStackSize)
        return count < 0 ? Result::StackUnderflow : Result::StackOverflow;

    // True when n floats from element `first` lie inside the inputs.
    const auto inputsHold = [inputCount](uint32_t first, uint32_t n) { return first + n <= inputCount; };

    for (;;) {
        if (pc == end)
            return Result::NoEnd;
        const uint8_t op = *pc++;
        if (op == kOpEnd || op >= kOpCount)
            break;
        if (op == kOpNothing)
            continue;
        const ExpressionOpShape shape = kOpShapes.mShapes[op];
        if (size_t(end - pc) < shape.mOperandBytes)
            return Result::NoEnd;
        if (count < shape.mPops)
            return Result::StackUnderflow;
        if (count - shape.mPops + shape.mPushes > MaterialExpressionState::kStackSize)
            return Result::StackOverflow;
        const uint8_t* const operands = pc;
        pc += shape.mOperandBytes;

        // a is the top entry, b the one below it, c below that. Every
        // instruction left pushes one value, which replaces the lowest entry
        // popped (or goes above the top).
        Vector4& result = stack[count - shape.mPops];
        const auto a = [&] { return stack[count - 1]; };
        const auto b = [&] { return stack[count - 2]; };
        const auto c = [&] { return stack[count - 3]; };

        switch (op) {
        case 2:
            result = Splat(ReadImmediate(operands));
            break;
        case 3:
        case 4:
        case 5: {
            Vector4 value;
            for (int i = 0; i < op - 1; ++i)
                Component(value, i) = ReadImmediate(operands + 4 * i);
            result = value;
            break;
        }
        case 6:
        case 7:
        case 8:
        case 9: {
            const uint32_t first = operands[0];
            const uint32_t n = uint32_t(op) - 5;
            if (!inputsHold(first, n))
                return Result::InputOutOfRange;
            Vector4 value = op == 6 ? Splat(inputs[first]) : Vector4();
            for (uint32_t i = 0; op != 6 && i < n; ++i)
                Component(value, int(i)) = inputs[first + i];
            result = value;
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
            const Vector4 v = a();
            result = Splat(0.3f * v.x + 0.59f * v.y + 0.11f * v.z);
            break;
        }
        case 16: result = Splat(std::sqrt(Dot4(a(), a()))); break;
        case 17: result = PerComponent(a(), [](float v) { return std::sin(v); }); break;
        case 18: result = PerComponent(a(), [](float v) { return std::cos(v); }); break;
        case 19: result = PerComponent(a(), [](float v) { return std::tan(v); }); break;
        case 20: result = PerComponent(a(), b(), [](float x, float y) { return x + y; }); break;
        case 21: result = PerComponent(a(), b(), [](float x, float y) { return x - y; }); break;
        case 22: result = PerComponent(a(), b(), [](float x, float y) { return x * y; }); break;
        case 23: result = PerComponent(a(), b(), [](float x, float y) { return x / y; }); break;
        case 24: result = PerComponent(a(), b(), [](float x, float y) { return std::pow(x, y); }); break;
        case 25: result = Splat(Dot4(a(), b())); break;
        case 26: {
            const Vector4 u = a(), v = b();
            result = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 0.0f};
            break;
        }
        case 27: {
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
            if (!inputsHold(matrix, 4) || !inputsHold(offset, 2))
                return Result::InputOutOfRange;
            const Vector4 v = a();
            result = {inputs[offset] + inputs[matrix] * v.x + inputs[matrix + 2] * v.y,
                      inputs[offset + 1] + inputs[matrix + 1] * v.x + inputs[matrix + 3] * v.y, 0.0f, 0.0f};
            break;
        }
        case 35: result = Splat(time); break;
        case 36: result = PerComponent(a(), [](float v) { return std::asin(v); }); break;
        case 37: result = PerComponent(a(), [](float v) { return std::acos(v); }); break;
        case 38: result = PerComponent(a(), [](float v) { return std::atan(v); }); break;
        case 39: result = PerComponent(a(), [](float v) { return std::fabs(v); }); break;
        case 40: result = PerComponent(a(), [](float v) { return std::floor(v); }); break;
        case 41: result = PerComponent(a(), [](float v) { return std::ceil(v); }); break;
        case 42: result = PerComponent(a(), [](float v) { return v - std::trunc(v); }); break;
        case 43: {
            const Vector4 v = a();
            const float scale = 1.0f / std::sqrt(Dot4(v, v));
            result = v * scale;
            break;
        }
        case 44: result = PerComponent(a(), [](float v) { return 1.0f / v; }); break;
        case 45: result = PerComponent(a(), [](float v) { return 1.0f / std::sqrt(v); }); break;
        case 46: {
            const Vector4 incident = a(), normal = b();
            const float scale = 2.0f * Dot4(incident, normal);
            result = PerComponent(incident, normal, [scale](float i, float n) { return i - scale * n; });
            break;
        }
        case 47: result = PerComponent(a(), b(), [](float x, float y) { return x < y ? x : y; }); break;
        case 48: result = PerComponent(a(), b(), [](float x, float y) { return x > y ? x : y; }); break;
        case 49:
            result = PerComponent(a(), b(), [](float y, float x) { return float(std::atan2(double(y), double(x))); });
            break;
        case 50: result = {b().x, a().x, 0.0f, 0.0f}; break;
        case 51: result = {c().x, b().x, a().x, 0.0f}; break;
        case 52: result = {stack[count - 4].x, c().x, b().x, a().x}; break;
        }
        count += int32_t(shape.mPushes) - int32_t(shape.mPops);
    }

    if (count > 0)
        out = stack[--count];
    state.mCount = count;
    return Result::Finished;
}

const char* GetMaterialExpressionResultName(const MaterialExpressionResult result) {
    switch (result) {
    case MaterialExpressionResult::Finished: return "finished";
    case MaterialExpressionResult::NoEnd: return "no end";
    case MaterialExpressionResult::StackOverflow: return "stack overflow";
    case MaterialExpressionResult::StackUnderflow: return "stack underflow";
    case MaterialExpressionResult::InputOutOfRange: return "input out of range";
    }
    return "unknown";
}
