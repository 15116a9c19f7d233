/*
 * Checks the evaluator of material expressions, a stack machine that reads one-byte opcodes with
 * their operands and leaves the top value in an output vector. The table tests build programs as
 * byte vectors, run each on a fresh state with a known value already in the output, then compare
 * the result code, the output and the stack count. Later tests call the evaluator directly: at
 * offsets into a shared buffer, and on a binary file of reference cases read in sequence. There
 * one state serves many runs, so its stack count has to be 0 before each. The last test replays
 * fuzz seeds and saved inputs through the fuzzer's own entry point.
 */
#include "GameEngine/render/resources/MaterialExpression.h"

#include "../../fuzz/MaterialExpressionFuzzInputs.h"
#include "../../fuzz/SavedFuzzInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A program piece: an int is one byte, a float its four little-endian bytes
// (a double literal does not compile, so every immediate is a float).
struct ProgramPiece {
    // Both constructors are implicit so that a braced list can mix opcodes and immediates. The
    // literal's type picks the encoding: 2 becomes one byte, 2.0f becomes four, so a dropped "f"
    // or ".0f" changes the program or stops it compiling.
    ProgramPiece(int byte) : mSize(1) { mBytes[0] = uint8_t(byte); }
    ProgramPiece(float value) : mSize(4) { std::memcpy(mBytes, &value, 4); }
    uint8_t mBytes[4];
    // How many bytes of mBytes are set; the int constructor leaves the other three uninitialised,
    // so copies must stop here.
    size_t mSize;
};

// Joins the pieces without padding or alignment: {2, 1.5f, 1} gives the six bytes 02 00 00 C0 3F
// 01.
Bytes ProgramCode(std::initializer_list<ProgramPiece> pieces) {
    Bytes bytes;
    for (const ProgramPiece& piece : pieces)
        bytes.insert(bytes.end(), piece.mBytes, piece.mBytes + piece.mSize);
    return bytes;
}

// Writes the piece out the given number of times and then the tail once, for programs that must
// reach an exact stack depth: 65 one-byte pushes and an end make 66 bytes.
Bytes RepeatProgram(const Bytes& piece, int times, const Bytes& tail) {
    Bytes bytes;
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Put in the output before a run, so that a run which must not write it can be told from one that
// does. The four components differ and are exact in binary, which lets them be compared byte for
// byte.
constexpr Vector4 kExpressionPreset(-7.5f, 3.25f, 0.125f, -1024.0f);

// What a run leaves behind: its result code, the output vector and the number of values still on
// the stack.
struct ExpressionRun {
    MaterialExpressionResult mResult;
    Vector4 mOut;
    int32_t mCount;
};

// Runs a program on a new state that already holds startCount values, as if an earlier run had
// left them. The state only borrows the inputs' pointer, so the vector must outlive the call.
ExpressionRun RunProgram(const Bytes& program, const std::vector<float>& inputs, float time, int32_t startCount = 0) {
    const std::unique_ptr<MaterialExpressionState> state(new MaterialExpressionState);
    state->mpInputs = inputs.data();
    state->mInputCount = uint32_t(inputs.size());
    state->mCount = startCount;
    // Each value left before carries its own index in x, so a result shows which slots were used:
    // with two of them, an add gives 0 + 1 in x and zeros elsewhere.
    for (int32_t i = 0; i < startCount; ++i)
        state->mStack[i] = Vector4(float(i), 0, 0, 0);
    ExpressionRun run{MaterialExpressionResult::Finished, kExpressionPreset, 0};
    run.mResult = EvaluateMaterialExpression(run.mOut, *state, time, program.data(), program.size());
    run.mCount = state->mCount;
    return run;
}

// The tolerance is relative above 1 and absolute below it: an expected 70 may be off by 7e-5, an
// expected 0.25 by 1e-6. Without the floor of 1, an expected 0 would allow no error at all.
void ExpectNearExpression(const Vector4& got, const Vector4& expected) {
    const float tolerance = 1e-6f;
    EXPECT_NEAR(got.x, expected.x, tolerance * std::max(1.0f, std::fabs(expected.x)));
    EXPECT_NEAR(got.y, expected.y, tolerance * std::max(1.0f, std::fabs(expected.y)));
    EXPECT_NEAR(got.z, expected.z, tolerance * std::max(1.0f, std::fabs(expected.z)));
    EXPECT_NEAR(got.w, expected.w, tolerance * std::max(1.0f, std::fabs(expected.w)));
}

Vector4 SplatExpected(double value) { return Vector4(float(value), float(value), float(value), float(value)); }

// Expected values worked out by hand (or in double precision); operand order
// follows "first operand = last pushed".
TEST(MaterialExpression, EvaluatesPrograms) {
    // The first four are the 2D transform's matrix and the next two its offset: (1, 1) becomes (2
    // + 0 + 10, 0 + 3 + 20) = (12, 23). The last two give the multi-input loads fractions to read.
    const std::vector<float> inputs = {2, 0, 0, 3, 10, 20, -0.5f, 0.75f};
    // Operands pop in reverse, so the lerp row pushes c = 0.25, b = 10, a = 2 and gets 2 + (10 -
    // 2) * 0.25 = 4. Opcode 29 takes four selector bytes: 1 to 4 pick x to w, 5 gives 0, 6 gives
    // 1, 7 keeps the component and 0 ends the swizzle. With selectors 4, 7, 0, 1 on (1, 2, 3, 4),
    // x becomes 4, y stays, and the 0 leaves z and w alone, giving (4, 2, 3, 4). The fourth
    // selector byte is still consumed, so the 1 after it is the program's end.
    const struct {
        const char* name;
        Bytes program;
        Vector4 expected;
    } cases[] = {
        {"difference: last pushed minus the one below", ProgramCode({2, 1.5f, 2, 4.0f, 21, 1}), SplatExpected(2.5)},
        {"sine of the time", ProgramCode({35, 17, 1}), SplatExpected(std::sin(0.7))},
        {"swizzle of a pair", ProgramCode({3, 0.25f, 0.5f, 29, 2, 1, 6, 5, 1}), {0.5f, 0.25f, 1, 0}},
        {"fraction keeps the sign", ProgramCode({2, -1.25f, 42, 1}), SplatExpected(-0.25)},
        {"floor goes down", ProgramCode({2, -1.25f, 40, 1}), SplatExpected(-2)},
        {"ceiling goes up", ProgramCode({2, -1.25f, 41, 1}), SplatExpected(-1)},
        {"three values in push order", ProgramCode({2, 1.0f, 2, 2.0f, 2, 3.0f, 51, 1}), {1, 2, 3, 0}},
        {"two values in push order", ProgramCode({2, 1.0f, 2, 2.0f, 50, 1}), {1, 2, 0, 0}},
        {"four values in push order", ProgramCode({2, 1.0f, 2, 2.0f, 2, 3.0f, 2, 4.0f, 52, 1}), {1, 2, 3, 4}},
        {"quotient", ProgramCode({2, 2.0f, 2, 8.0f, 23, 1}), SplatExpected(4)},
        {"power", ProgramCode({2, 3.0f, 2, 2.0f, 24, 1}), SplatExpected(8)},
        {"atan2 of last pushed over the one below", ProgramCode({2, 0.0f, 2, 1.0f, 49, 1}), SplatExpected(std::atan2(1.0, 0.0))},
        {"lerp from a to b by c", ProgramCode({2, 0.25f, 2, 10.0f, 2, 2.0f, 27, 1}), SplatExpected(4)},
        {"scaled pair", ProgramCode({5, 2.0f, 7.0f, 7.0f, 7.0f, 5, 3.0f, 4.0f, 5.0f, 6.0f, 28, 1}), {6, 8, 5, 0}},
        {"cross of a and b", ProgramCode({4, 0.0f, 1.0f, 0.0f, 4, 1.0f, 0.0f, 0.0f, 26, 1}), {0, 0, 1, 0}},
        {"reflect about the normal below", ProgramCode({3, 0.0f, 1.0f, 3, 1.0f, -1.0f, 46, 1}), {1, 1, 0, 0}},
        {"dot product", ProgramCode({5, 1.0f, 2.0f, 3.0f, 4.0f, 5, 5.0f, 6.0f, 7.0f, 8.0f, 25, 1}), SplatExpected(70)},
        {"length", ProgramCode({3, 3.0f, 4.0f, 16, 1}), SplatExpected(5)},
        {"normalise", ProgramCode({3, 3.0f, 4.0f, 43, 1}), {0.6f, 0.8f, 0, 0}},
        {"luminance", ProgramCode({4, 1.0f, 2.0f, 4.0f, 15, 1}), SplatExpected(0.3 + 1.18 + 0.44)},
        {"clamp", ProgramCode({5, -1.0f, 0.5f, 2.0f, 1.0f, 14, 1}), {0, 0.5f, 1, 1}},
        {"one minus, doubled, negated", ProgramCode({2, 0.25f, 11, 12, 10, 1}), SplatExpected(-1.5)},
        {"square root and its inverse", ProgramCode({2, 16.0f, 13, 45, 44, 1}), SplatExpected(2)},
        {"arc functions", ProgramCode({2, 1.0f, 36, 2, 1.0f, 37, 20, 2, 1.0f, 38, 20, 1}), SplatExpected(std::asin(1.0) + std::atan(1.0))},
        {"cosine and tangent", ProgramCode({2, 0.5f, 18, 2, 0.5f, 19, 22, 1}), SplatExpected(std::sin(0.5))},
        {"minimum and maximum", ProgramCode({3, 1.0f, 5.0f, 3, 4.0f, 2.0f, 47, 3, 3.0f, 3.0f, 48, 1}), {3, 3, 0, 0}},
        {"absolute value", ProgramCode({3, -2.0f, 3.0f, 39, 1}), {2, 3, 0, 0}},
        {"components of the top", ProgramCode({5, 1.0f, 2.0f, 3.0f, 4.0f, 33, 5, 1.0f, 2.0f, 3.0f, 4.0f, 31, 20, 1}), SplatExpected(6)},
        {"x and z components", ProgramCode({4, 1.0f, 2.0f, 3.0f, 30, 4, 1.0f, 2.0f, 3.0f, 32, 21, 1}), SplatExpected(2)},
        {"selector 0 stops, 7 skips", ProgramCode({5, 1.0f, 2.0f, 3.0f, 4.0f, 29, 4, 7, 0, 1, 1}), {4, 2, 3, 4}},
        {"one input in all components", ProgramCode({6, 3, 1}), SplatExpected(3)},
        {"two, three and four inputs", ProgramCode({7, 4, 8, 5, 20, 9, 4, 20, 1}), {40, 39.5f, 0.25f, 0.75f}},
        {"2D transform", ProgramCode({3, 1.0f, 1.0f, 34, 0, 4, 1}), {12, 23, 0, 0}},
        {"nothing, then an opcode past the table ends", ProgramCode({0, 2, 9.0f, 0, 200, 2, 1.0f, 1}), SplatExpected(9)},
        {"the top of two values", ProgramCode({2, 1.0f, 2, 2.0f, 1}), SplatExpected(2)},
        {"empty program", ProgramCode({1}), kExpressionPreset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The time of 0.7 matters only to the sine row, whose opcode 35 pushes it.
        const ExpressionRun run = RunProgram(c.program, inputs, 0.7f);
        EXPECT_EQ(run.mResult, MaterialExpressionResult::Finished);
        ExpectNearExpression(run.mOut, c.expected);
    }
}

// Each row a way a program breaks the limits; the run stops before reading
// or writing outside the program, the stack or the inputs, and leaves the
// output and the stack count as it found them.
TEST(MaterialExpression, RefusesProgramsOutsideTheLimits) {
    using R = MaterialExpressionResult;
    // Opcode 35 pushes the time and has no operand bytes, so one byte is one stack value and no
    // row using it can fail on an immediate or an input.
    const Bytes push = ProgramCode({35});
    // A load of several inputs must fit as a whole: four from index 5 would need inputs 5 to 8 of
    // 8, where the last index is 7. The transform checks both its operands, four floats for the
    // matrix and two for the offset, so an offset at 7 fails although input 7 exists. Values left
    // before count towards the depth of 64, and they can be popped too: with two of them the first
    // add succeeds and the second finds one operand.
    const struct {
        const char* name;
        Bytes program;
        uint32_t inputCount;
        int32_t startCount;
        R expected;
    } cases[] = {
        {"no bytes", {}, 8, 0, R::NoEnd},
        {"no end", ProgramCode({2, 1.0f, 2, 2.0f, 20}), 8, 0, R::NoEnd},
        {"immediate cut short", ProgramCode({5, 1.0f, 2.0f, 3.0f}), 8, 0, R::NoEnd},
        {"input operand missing", ProgramCode({6}), 8, 0, R::NoEnd},
        {"swizzle cut short", ProgramCode({35, 29, 1, 2, 3}), 8, 0, R::NoEnd},
        {"65 values", RepeatProgram(push, 65, ProgramCode({1})), 8, 0, R::StackOverflow},
        {"64 values above one left before", RepeatProgram(push, 64, ProgramCode({1})), 8, 1, R::StackOverflow},
        {"binary on an empty stack", ProgramCode({20, 1}), 8, 0, R::StackUnderflow},
        {"unary on an empty stack", ProgramCode({10, 1}), 8, 0, R::StackUnderflow},
        {"lerp of two values", ProgramCode({35, 35, 27, 1}), 8, 0, R::StackUnderflow},
        {"four-value vector of three", ProgramCode({35, 35, 35, 52, 1}), 8, 0, R::StackUnderflow},
        {"pop past what the run found", ProgramCode({20, 20, 1}), 8, 2, R::StackUnderflow},
        {"no inputs", ProgramCode({6, 0, 1}), 0, 0, R::InputOutOfRange},
        {"one input past the count", ProgramCode({6, 8, 1}), 8, 0, R::InputOutOfRange},
        {"four inputs, the last past the count", ProgramCode({9, 5, 1}), 8, 0, R::InputOutOfRange},
        {"index 255 of 8", ProgramCode({7, 255, 1}), 8, 0, R::InputOutOfRange},
        {"transform matrix past the count", ProgramCode({35, 34, 5, 0, 1}), 8, 0, R::InputOutOfRange},
        {"transform offset past the count", ProgramCode({35, 34, 0, 7, 1}), 8, 0, R::InputOutOfRange},
        {"a fault after a good start", ProgramCode({35, 35, 20, 6, 9, 1}), 8, 0, R::InputOutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Program and inputs are heap blocks of exactly their size: a read
        // past either is caught.
        const std::vector<float> inputs(c.inputCount, 1.0f);
        const ExpressionRun run = RunProgram(c.program, inputs, 1.0f, c.startCount);
        EXPECT_EQ(run.mResult, c.expected) << GetMaterialExpressionResultName(run.mResult);
        // Compared as bytes, not with a tolerance, because a refused run must not have touched the
        // output at all.
        EXPECT_EQ(std::memcmp(&run.mOut, &kExpressionPreset, sizeof(Vector4)), 0);
        // The count goes back to its starting value even when the fault comes after pushes and
        // pops, as in the row that adds two values before its bad input.
        EXPECT_EQ(run.mCount, c.startCount);
    }
}

// The counterpart of the refusals: each row goes exactly up to a limit and must finish. The end
// opcode pops the value it returns, so 64 pushes leave 63, and 63 pushes above one left before
// also leave 63.
TEST(MaterialExpression, LimitsThemselvesAreAllowed) {
    // Each input is its index plus one, so the expected sums show which were read. The transform
    // row takes its matrix from index 4 (5, 6, 7, 8) and its offset from index 6 (7, 8), which for
    // (1, 1) gives 5 + 7 + 7 = 19 and 6 + 8 + 8 = 22.
    const std::vector<float> inputs = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* name;
        Bytes program;
        int32_t startCount;
        Vector4 out;
        int32_t count;
    } cases[] = {
        {"64 values", RepeatProgram(ProgramCode({2, 5.0f}), 64, ProgramCode({1})), 0, SplatExpected(5), 63},
        {"63 above one left before", RepeatProgram(ProgramCode({6, 7}), 63, ProgramCode({1})), 1, SplatExpected(8), 63},
        {"last four inputs", ProgramCode({9, 4, 1}), 0, {5, 6, 7, 8}, 0},
        {"transform reaching the last inputs", ProgramCode({2, 1.0f, 34, 4, 6, 1}), 0, {7 + 5 + 7, 8 + 6 + 8, 0, 0}, 0},
        {"operands of values left before", ProgramCode({20, 1}), 2, {1, 0, 0, 0}, 0},
        {"bytes after the end are never read", ProgramCode({2, 3.0f, 1, 5, 0}), 0, SplatExpected(3), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExpressionRun run = RunProgram(c.program, inputs, 0.0f, c.startCount);
        EXPECT_EQ(run.mResult, MaterialExpressionResult::Finished) << GetMaterialExpressionResultName(run.mResult);
        ExpectNearExpression(run.mOut, c.out);
        EXPECT_EQ(run.mCount, c.count);
    }
}

// A material's pre-shader buffer holds its programs one after another; each
// is found by its offset, which comes from content too.
TEST(MaterialExpression, FindsPreShaderProgramsByOffset) {
    using R = MaterialExpressionResult;
    // Three programs: bytes 0 to 5 return 1, bytes 6 to 17 return 2 + 3, and byte 18 is a push
    // with no end after it. Offset 17 lands on the second program's end opcode, which with an
    // empty stack finishes and leaves the output alone.
    const Bytes buffer = ProgramCode({2, 1.0f, 1, 2, 2.0f, 2, 3.0f, 20, 1, 35});
    // The offsets in the table are counted by hand from this layout; a changed piece size would
    // shift them all.
    ASSERT_EQ(buffer.size(), 19u);
    const struct {
        const char* name;
        int32_t offset;
        R expected;
        Vector4 out;
    } cases[] = {
        {"first program", 0, R::Finished, SplatExpected(1)},
        {"second program", 6, R::Finished, SplatExpected(5)},
        {"last end alone", 17, R::Finished, kExpressionPreset},
        {"a last program running off the buffer", 18, R::NoEnd, kExpressionPreset},
        {"negative offset", -1, R::OffsetOutOfRange, kExpressionPreset},
        {"offset at the end", 19, R::OffsetOutOfRange, kExpressionPreset},
        {"offset far past the end", 1 << 30, R::OffsetOutOfRange, kExpressionPreset},
    };
    // One state serves every row, so each run has to leave the stack empty for the next; the count
    // check at the end of the loop holds it to that.
    const std::unique_ptr<MaterialExpressionState> state(new MaterialExpressionState);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector4 out = kExpressionPreset;
        EXPECT_EQ(EvaluateMaterialPreShader(out, *state, 2.0f, buffer.data(), buffer.size(), c.offset), c.expected);
        ExpectNearExpression(out, c.out);
        EXPECT_EQ(state->mCount, 0);
    }
}

// programs.bin holds random programs that keep to the limits, then valid
// programs broken in one random way, each with the result of
// make_programs.py's numpy interpreter; outputs match bit for bit (any NaN
// matches any NaN), refused runs leave the output as it was.
TEST(MaterialExpression, RandomProgramsMatchTheReference) {
    std::ifstream file(std::string(ENGINE_MATERIAL_EXPRESSION_FIXTURES) + "/programs.bin", std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(file)), {});
    size_t at = 0;
    // Copies the next bytes of the file and moves on, or returns false and leaves the position
    // where it was. The position never passes the end, so the subtraction cannot wrap. A file that
    // did not open gives no data, and the first read fails.
    const auto read = [&](void* to, size_t size) {
        if (data.size() - at < size)
            return false;
        std::memcpy(to, data.data() + at, size);
        at += size;
        return true;
    };
    uint32_t validCount = 0, brokenCount = 0;
    Vector4 preset;
    float inputs[64];
    // The file starts with both counts, the preset output and 64 input floats shared by all cases,
    // 280 bytes in all.
    ASSERT_TRUE(read(&validCount, 4) && read(&brokenCount, 4) && read(&preset, 16) && read(inputs, sizeof(inputs)));
    ASSERT_EQ(validCount, 10000u);
    ASSERT_GT(brokenCount, 0u);

    const std::unique_ptr<MaterialExpressionState> state(new MaterialExpressionState);
    state->mpInputs = inputs;
    int mismatches = 0;
    int refusals = 0;
    // Each case is a 9-byte head (input count, reason, stack count, two-byte size, time), then the
    // program, then 16 bytes of expected output. The fields are read one by one because they are
    // stored without padding.
    for (uint32_t i = 0; i < validCount + brokenCount; ++i) {
        uint8_t inputCount = 0, reason = 0, count = 0;
        uint16_t size = 0;
        float time = 0;
        ASSERT_TRUE(read(&inputCount, 1) && read(&reason, 1) && read(&count, 1) && read(&size, 2) && read(&time, 4))
            << "case " << i;
        // Has to come before the program is copied: the size is from the file, and the iterators
        // below would otherwise run past the data.
        ASSERT_LE(size, data.size() - at) << "case " << i;
        // Exactly the program's bytes on the heap: a read past them is caught.
        const Bytes program(data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + size));
        at += size;
        Vector4 expected;
        ASSERT_TRUE(read(&expected, 16)) << "case " << i;
        // Only the first group must have reason 0. A program broken at random may still happen to
        // be valid, so the second group is not required to have another reason.
        ASSERT_TRUE(i >= validCount || reason == 0) << "case " << i;

        // Cases share the same floats and differ in how many of them the program may use.
        state->mInputCount = inputCount;
        state->mCount = 0;
        Vector4 out = preset;
        const MaterialExpressionResult result = EvaluateMaterialExpression(out, *state, time, program.data(), size);
        refusals += result != MaterialExpressionResult::Finished;
        const float* const got = &out.x;
        const float* const want = &expected.x;
        // The stored reason is cast straight to the enum, so renumbering the results means writing
        // the file again.
        bool same = result == MaterialExpressionResult(reason) && state->mCount == count;
        // Bytes are compared so that 0 and -0 count as different. NaNs need the separate test
        // because their bits may differ between implementations.
        for (int k = 0; k < 4; ++k)
            same = same && ((std::isnan(got[k]) && std::isnan(want[k])) || std::memcmp(&got[k], &want[k], 4) == 0);
        // Counts every mismatch but reports only the first ten, so one broken opcode does not
        // flood the log.
        if (!same && ++mismatches <= 10)
            ADD_FAILURE() << "case " << i << ": " << GetMaterialExpressionResultName(result) << " ("
                          << GetMaterialExpressionResultName(MaterialExpressionResult(reason)) << "), count "
                          << state->mCount << " (" << int(count) << "), got (" << out.x << ", " << out.y << ", "
                          << out.z << ", " << out.w << "), want (" << expected.x << ", " << expected.y << ", "
                          << expected.z << ", " << expected.w << ")";
    }
    // Bytes left over would mean the counts or the record layout no longer fit the file.
    EXPECT_EQ(at, data.size());
    EXPECT_EQ(mismatches, 0);
    // Guards against a file whose broken programs all finish, which would leave the refusals
    // untested.
    EXPECT_GT(refusals, 0);
}

// The fuzzer's function does the checking and returns false when a rule is broken, so a saved
// input is judged here just as it is while fuzzing.
TEST(MaterialExpression, SeedsAndSavedFuzzInputsRunWithinTheRules) {
    for (const MaterialExpressionFuzz::Bytes& seed : MaterialExpressionFuzz::MakeSeeds())
        EXPECT_TRUE(MaterialExpressionFuzz::RunMaterialExpressionInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "material_expression");
    // A wrong path or an empty folder would otherwise pass, since the loop below would have
    // nothing to run.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(MaterialExpressionFuzz::RunMaterialExpressionInput(input.bytes.data(), input.bytes.size()))
            << input.name;
}

} // namespace
