// The math value descriptions as tables: flags, members and operations of
// each type, the values new objects get, the text forms and the equality
// tests. Stored forms are in Tests/metastream/MathValueStreamTest.cpp.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "MathTextCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace MathValueTypesTest {
namespace {

// One expected member. The type is compared by pointer, which works because a type has one
// description.
struct MemberRow {
    const char* name;
    MetaClassDescription* type;
};

// What one description must contain. The name is checked against both GetTypeName and the hash,
// flags leaves out the two bits masked off in the test, and operations holds ids in no particular
// order.
struct DescriptionRow {
    MetaClassDescription* description;
    const char* name;
    uint32_t flags;
    std::vector<MemberRow> members;
    std::vector<int32_t> operations;
};

TEST(MathDescriptions, FlagsMembersAndOperationsAsTabled) {
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    MetaClassDescription* const v = GetMetaClassDescription<Vector3>();
    const DescriptionRow rows[] = {
        {v, "Vector3", 0x6, {{"x", f}, {"y", f}, {"z", f}}, {74, 23, 10, 9}},
        {GetMetaClassDescription<Quaternion>(), "Quaternion", 0x6, {{"x", f}, {"y", f}, {"z", f}, {"w", f}},
         {74, 23, 10, 9}},
        {GetMetaClassDescription<Transform>(), "Transform", 0x0,
         {{"mRot", GetMetaClassDescription<Quaternion>()}, {"mTrans", v}}, {23, 10}},
        {GetMetaClassDescription<TRange<float>>(), "TRange<float>", 0x6, {{"min", f}, {"max", f}}, {}},
        {GetMetaClassDescription<BoundingBox>(), "BoundingBox", 0x2, {{"mMin", v}, {"mMax", v}}, {}},
        {GetMetaClassDescription<Sphere>(), "Sphere", 0x0, {{"mCenter", v}, {"mRadius", f}}, {}},
    };
    for (const DescriptionRow& row : rows) {
        SCOPED_TRACE(row.name);
        String name;
        row.description->GetTypeName(name);
        EXPECT_STREQ(name.c_str(), row.name);
        EXPECT_EQ(row.description->mHash, Symbol(row.name));
        EXPECT_EQ(row.description->mpExt, nullptr);
        // Initialized and ValueType are masked off, so the table states just the remaining flags.
        EXPECT_EQ(row.description->mFlags & ~(MetaFlag_Initialized | MetaFlag_ValueType), row.flags);
        size_t i = 0;
        for (const MetaMemberDescription* m = row.description->mpFirstMember; m; m = m->mpNextMember, ++i) {
            // Stops before row.members is indexed past its end when the description has more
            // members than the row. The count check after the loop catches the opposite case, too
            // few members.
            ASSERT_LT(i, row.members.size());
            EXPECT_STREQ(m->mpName, row.members[i].name);
            EXPECT_EQ(m->mpMemberDesc, row.members[i].type) << m->mpName;
            EXPECT_EQ(m->mFlags, 0u) << m->mpName;
        }
        EXPECT_EQ(i, row.members.size());
        std::vector<int32_t> installed;
        for (const MetaOperationDescription* op = row.description->mMetaOperationsList; op; op = op->mpNext)
            installed.push_back(op->id);
        std::vector<int32_t> expected = row.operations;
        // Both lists are sorted, so the order of installation does not matter, while a missing,
        // extra or repeated id still does.
        std::sort(installed.begin(), installed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(installed, expected);
    }
}

// Views an object as its raw floats, so one comparison covers all its components whatever they are
// called. The length comes from sizeof(T), so padding or an added field also makes the comparison
// with a fixed list fail. Being a float comparison, it treats -0 and 0 as equal and a NaN as
// unequal to itself.
template <class T>
std::vector<float> Floats(const T& value) {
    std::vector<float> out(sizeof(T) / sizeof(float));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// Checks three ways of making a T through its description: New on the heap, Construct in given
// storage, and CopyConstruct from a source. The first two must give the expected defaults, the
// third the source's values.
template <class T>
void ExpectNewAndConstructGive(const std::vector<float>& expected) {
    MetaClassDescription* const d = GetMetaClassDescription<T>();
    void* const made = d->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Floats(*static_cast<T*>(made)), expected) << d->mpTypeInfoName;
    d->Delete(made);
    alignas(16) unsigned char storage[sizeof(T)];
    // Bytes of 0x7F make a huge float, about 3.4e38, so a component that Construct leaves
    // unwritten cannot pass for a default of 0 or 1.
    std::memset(storage, 0x7F, sizeof(storage));
    ASSERT_EQ(d->Construct(storage), storage);
    EXPECT_EQ(Floats(*reinterpret_cast<T*>(storage)), expected) << d->mpTypeInfoName;
    T source;
    std::vector<float> pattern(sizeof(T) / sizeof(float));
    // Gives 0.5, 1.5, 2.5 and so on. The components all differ, so a copy that skips or swaps one
    // is noticed.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = float(i) + 0.5f;
    std::memcpy(&source, pattern.data(), sizeof(T));
    d->CopyConstruct(storage, &source);
    EXPECT_EQ(Floats(*reinterpret_cast<T*>(storage)), pattern) << d->mpTypeInfoName;
}

// A new Quaternion is the identity rotation, with w = 1, and not four zeros. A Transform starts
// with that same rotation followed by a zero translation, hence the 1 in fourth place.
TEST(MathDescriptions, NewObjectsGetTheTabledValues) {
    ExpectNewAndConstructGive<Vector3>({0, 0, 0});
    ExpectNewAndConstructGive<Quaternion>({0, 0, 0, 1});
    ExpectNewAndConstructGive<Transform>({0, 0, 0, 1, 0, 0, 0});
    ExpectNewAndConstructGive<TRange<float>>({0, 0});
    ExpectNewAndConstructGive<BoundingBox>({0, 0, 0, 0, 0, 0});
    ExpectNewAndConstructGive<Sphere>({0, 0, 0, 0});
}

// Writes a value as text through the type's ToString operation, which fills the String handed over
// as the operation's data. A failed operation is reported here, so callers need only compare the
// text.
template <class T>
String ToText(T value) {
    String text;
    EXPECT_EQ(PerformMetaOperationDefault(&value, GetMetaClassDescription<T>(), nullptr, eMetaOpToString, &text),
              eMetaOp_Succeed);
    return text;
}

// Reads text into value in place and returns the operation's result unchecked, so that a caller
// can compare both the result and what became of the old contents.
template <class T>
int32_t FromText(const char* text, T& value) {
    String source(text);
    return PerformMetaOperationDefault(&value, GetMetaClassDescription<T>(), nullptr, eMetaOpFromString, &source);
}

TEST(MathText, Vector3FromTextReadsOneLeadingDecimalPerComma) {
    // A component without a field of its own repeats the last number read: "1,2" gives {1, 2, 2}
    // and "5" gives {5, 5, 5}. An empty or unreadable field counts as 0. Reading a number stops at
    // the first character that does not fit, so "1e" is 1 and "2x" is 2.
    const struct {
        const char* text;
        Vector3 expected;
    } cases[] = {
        {"1,2", {1, 2, 2}},
        {"5", {5, 5, 5}},
        {"", {0, 0, 0}},
        {"  1, 2, 3", {1, 2, 3}},
        {"-1.5e2,+2.,.25", {-150, 2, 0.25f}},
        {"1e,2x,3", {1, 2, 3}},
        // Only decimal numbers count: hexadecimal, infinities and NaNs read as 0.
        {"0x10,inf,nan", {0, 0, 0}},
        {"a,b,c", {0, 0, 0}},
        {",,", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // None of the rows expects -9, so a component the reader does not write is seen.
        Vector3 value{-9, -9, -9};
        EXPECT_EQ(FromText(c.text, value), eMetaOp_Succeed) << c.text;
        EXPECT_EQ(Floats(value), Floats(c.expected)) << c.text;
    }
    // The same rule with four components: w has no field and repeats the 3.
    Quaternion q;
    EXPECT_EQ(FromText("1,2,3", q), eMetaOp_Succeed);
    EXPECT_EQ(Floats(q), (std::vector<float>{1, 2, 3, 3}));
}

// Makes a float from its exact bit pattern, so the case table need not rely on how a decimal
// literal is rounded. memcpy is the defined way to do this; reading through a cast pointer would
// break the aliasing rules.
float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The expected texts come from make_math_text_cases.py, not from the engine.
TEST(MathText, Vector3TextIsPrintfOfItsComponents) {
    EXPECT_STREQ(ToText(Vector3{1, 2.5f, -3}).c_str(), "1.000000,2.500000,-3.000000");
    for (const MathTextCase& c : kMathTextCases) {
        const Vector3 value{FromBits(c.x), FromBits(c.y), FromBits(c.z)};
        EXPECT_STREQ(ToText(value).c_str(), c.text);
    }
    EXPECT_STREQ(ToText(Quaternion{0.5f, -0.25f, 0, 1}).c_str(), "0.500000,-0.250000,0.000000,1.000000");
}

TEST(MathText, TransformTextRoundTrips) {
    const char* const identity = "0.000000,0.000000,0.000000,1.000000|0.000000,0.000000,0.000000";
    EXPECT_STREQ(ToText(Transform{}).c_str(), identity);

    // Rotation stands before the "|" and translation after it, each read by the rule for missing
    // and empty fields. In "|7" the empty rotation therefore becomes four zeros, not the identity,
    // and the 7 fills the whole translation.
    const struct {
        const char* text;
        int32_t result;
        Transform expected;
    } cases[] = {
        {identity, 1, Transform{}},
        {"0.5,0.5,0.5,0.5|1,2,3", 1, {{0.5f, 0.5f, 0.5f, 0.5f}, {1, 2, 3}}},
        // Without a "|" nothing changes, and the operation still succeeds.
        {"1,2,3", 1, {{9, 9, 9, 9}, {9, 9, 9}}},
        {"|7", 1, {{0, 0, 0, 0}, {7, 7, 7}}},
    };
    for (const auto& c : cases) {
        // The nines let the row without a "|" prove that the old value survives.
        Transform value{{9, 9, 9, 9}, {9, 9, 9}};
        EXPECT_EQ(FromText(c.text, value), c.result) << c.text;
        EXPECT_EQ(Floats(value), Floats(c.expected)) << c.text;
    }
    // These values are sums of powers of two with at most four decimals, such as 0.0625. Six
    // decimals write them exactly, so the way back can be compared without a tolerance.
    Transform moved{{0.125f, -0.5f, 0.25f, 0.75f}, {10.5f, -2, 0.0625f}};
    Transform back;
    const String text = ToText(moved);
    EXPECT_EQ(FromText(text.c_str(), back), eMetaOp_Succeed);
    EXPECT_EQ(Floats(back), Floats(moved)) << text.c_str();
}

// Compares two values through the type's equivalence operation. The record carries a pointer to b
// in and the answer out in mbEqual; a itself is the object the operation runs on.
template <class T>
bool Equal(T a, T b) {
    MetaEquivalenceRecord record = {false, &b};
    EXPECT_EQ(PerformMetaOperationDefault(&a, GetMetaClassDescription<T>(), nullptr, eMetaOpEquivalence, &record),
              eMetaOp_Succeed);
    return record.mbEqual;
}

TEST(MathEquality, Vector3IsEqualStrictlyBelowASquaredDistanceOf1e8) {
    // The limit applies to the sum of the squared differences, not to each component. 0.999e-4
    // squared is about 0.998e-8 and passes, 1.001e-4 squared is about 1.002e-8 and fails. Two
    // differences of 0.8e-4 are each below 1e-4, yet add up to 1.28e-8 and fail.
    const struct {
        Vector3 a, b;
        bool equal;
        const char* why;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, true, "the same"},
        {{0, 0, 0}, {0.25e-4f, 0, 0}, true, "a quarter of 1e-4 apart"},
        {{0, 0, 0}, {2e-4f, 0, 0}, false, "2e-4 apart"},
        {{0, 0, 0}, {1.001e-4f, 0, 0}, false, "just over 1e-4 apart"},
        {{0, 0, 0}, {0.999e-4f, 0, 0}, true, "just under 1e-4 apart"},
        {{5, 5, 5}, {5, 5 + 0.8e-4f, 5 + 0.8e-4f}, false, "two components adding up"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Equal(c.a, c.b), c.equal) << c.why;
}

TEST(MathEquality, Vector2IsEqualStrictlyBelowASquaredDistanceOf1e6) {
    // Vector2 has a wider limit than Vector3. Two differences of 0.8e-3 add up to 1.28e-6, above
    // 1e-6, although each alone would pass.
    const struct {
        Vector2 a, b;
        bool equal;
    } cases[] = {
        {{1, 2}, {1, 2}, true},
        {{0, 0}, {0.999e-3f, 0}, true},
        {{0, 0}, {1.001e-3f, 0}, false},
        {{3, 3}, {3 + 0.8e-3f, 3 + 0.8e-3f}, false},   // two components adding up
    };
    for (const auto& c : cases) {
        // The answer starts as the opposite of the expected one, so an operation that succeeds
        // without writing it fails the row.
        MetaEquivalenceRecord record{!c.equal, &c.b};
        ASSERT_EQ(PerformMetaOperation(const_cast<Vector2*>(&c.a), GetMetaClassDescription<Vector2>(), nullptr,
                                       eMetaOpEquivalence, &MetaOpEquivalenceDefault, &record),
                  eMetaOp_Succeed);
        EXPECT_EQ(record.mbEqual, c.equal) << c.b.x << "," << c.b.y;
    }
}

// The text before the comma is x, after it y; written back with six decimals.
TEST(MathText, Vector2TextRoundTrips) {
    // Blanks around a number are skipped and the exponent form is read, but writing uses a fixed
    // form: " 0.25 , 3e2" comes back as "0.250000,300.000000". It is the value that survives, not
    // the spelling.
    const struct {
        const char* text;
        Vector2 value;
        const char* written;
    } cases[] = {
        {"1.5,-2", {1.5f, -2.0f}, "1.500000,-2.000000"},
        {" 0.25 , 3e2", {0.25f, 300.0f}, "0.250000,300.000000"},
    };
    MetaClassDescription* const type = GetMetaClassDescription<Vector2>();
    for (const auto& c : cases) {
        Vector2 value{9.0f, 9.0f};
        String text(c.text);
        ASSERT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOpFromString, &MetaOperationNotHandled, &text),
                  eMetaOp_Succeed);
        EXPECT_EQ(value.x, c.value.x) << c.text;
        EXPECT_EQ(value.y, c.value.y) << c.text;
        String written;
        ASSERT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOpToString, &MetaOperationNotHandled, &written),
                  eMetaOp_Succeed);
        EXPECT_STREQ(written.c_str(), c.written);
    }
}

TEST(MathEquality, QuaternionsCompareComponentsExactly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Plain float comparison per component, unlike the distance test of the vectors. Thus q and -q
    // differ although they describe the same rotation, and a difference of 1e-7 is already enough
    // to be unequal.
    const struct {
        Quaternion a, b;
        bool equal;
        const char* why;
    } cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0, 1}, true, "the same"},
        {{0, 0, 0, 1}, {0, 0, 0, -1}, false, "q and -q"},
        {{nan, 0, 0, 1}, {nan, 0, 0, 1}, false, "a NaN never equals"},
        {{-0.0f, 0, 0, 1}, {0.0f, 0, 0, 1}, true, "-0 equals 0"},
        {{0, 0, 0, 1}, {1e-7f, 0, 0, 1}, false, "no tolerance"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Equal(c.a, c.b), c.equal) << c.why;
}

} // namespace
} // namespace MathValueTypesTest
