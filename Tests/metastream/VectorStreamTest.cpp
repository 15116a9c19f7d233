// Vector3 and Vector4 through their meta operations: the stream (x, y, z
// only, also for a Vector4, in both meta streams), the text form and the
// equivalence distance.

#include "MetaStreamJSONTestSupport.h"

#include "GameEngine/meta/MetaMathTypes.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;

TEST(VectorStream, Vector3IsThreeFloats) {
    Vector3 written{1.0f, -2.5f, 3.25f};
    const Bytes file = WriteObject(written);
    ASSERT_FALSE(file.empty());
    // The section is compared whole, so a block size or anything else beside the three floats
    // would fail here.
    EXPECT_EQ(FirstSection(file), FloatBytes({1.0f, -2.5f, 3.25f}));

    Vector3 read;
    EXPECT_EQ(ReadObject(file, read), eMetaOp_Succeed);
    EXPECT_EQ(read, written);
}

TEST(VectorStream, Vector4StoresXYZAndReadingKeepsW) {
    EXPECT_STREQ(GetMetaClassDescription<Vector4>()->mpTypeInfoName, "class Vector4");
    Vector4 written{1.0f, 2.0f, 3.0f, 4.0f};
    const Bytes file = WriteObject(written);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(FirstSection(file), FloatBytes({1.0f, 2.0f, 3.0f}));

    // The 9 is in no stored byte, so finding it after the read proves that w was left untouched.
    Vector4 read{0.0f, 0.0f, 0.0f, 9.0f};
    EXPECT_EQ(ReadObject(file, read), eMetaOp_Succeed);
    EXPECT_EQ(read, (Vector4{1.0f, 2.0f, 3.0f, 9.0f}));
    EXPECT_EQ(Vector4().w, 0.0f);
}

TEST(VectorStream, Vector4IsAVector3InJSON) {
    Vector4 written{1.0f, 2.0f, 3.0f, 4.0f};
    Vector3 same{1.0f, 2.0f, 3.0f};
    const std::string text = WriteJSON(written);
    ASSERT_FALSE(text.empty());
    // Compared as whole text: the type name and the layout must match those of a Vector3, not just
    // the three values.
    EXPECT_EQ(text, WriteJSON(same));
    EXPECT_EQ(text.find(Key("w")), std::string::npos);

    Vector4 read{0.0f, 0.0f, 0.0f, -1.0f};
    EXPECT_EQ(ReadJSON(text, read), eMetaOp_Succeed);
    EXPECT_EQ(read, (Vector4{1.0f, 2.0f, 3.0f, -1.0f}));
}

TEST(VectorText, FromStringReadsALeadingNumberPerComma) {
    // After each component the text up to and including the next comma is removed; without a comma
    // it stays and is read again. For "7cm,8" x reads 7 and drops "7cm,", y reads 8, and z reads
    // the same 8. In "4,5,6,7" the fourth number is never reached.
    const struct {
        const char* text;
        Vector3 expected;
    } cases[] = {
        {"1.5,2,3", {1.5f, 2.0f, 3.0f}},
        // Without a comma nothing is removed: the one number fills all three.
        {"1.5", {1.5f, 1.5f, 1.5f}},
        {"1,2", {1.0f, 2.0f, 2.0f}},
        {"4,5,6,7", {4.0f, 5.0f, 6.0f}},
        {"7cm,8", {7.0f, 8.0f, 8.0f}},
        {"", {0.0f, 0.0f, 0.0f}},
    };
    MetaClassDescription* const description = GetMetaClassDescription<Vector3>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        String text(c.text);
        // Starts at -1 so that the empty text, which is expected to give zeros, cannot pass by
        // leaving the vector unchanged.
        Vector3 v{-1.0f, -1.0f, -1.0f};
        EXPECT_EQ(PerformMetaOperation(&v, description, nullptr, eMetaOpFromString, MetaOperation_ReturnFailure,
                                       &text),
                  eMetaOp_Succeed);
        EXPECT_EQ(v, c.expected);
    }
}

TEST(VectorText, ToStringIsThreeFixedPointNumbers) {
    Vector3 v{1.5f, 2.0f, -3.0f};
    String text;
    EXPECT_EQ(PerformMetaOperation(&v, GetMetaClassDescription<Vector3>(), nullptr, eMetaOpToString,
                                   MetaOperation_ReturnFailure, &text),
              eMetaOp_Succeed);
    // Six digits after the point and no spaces. The commas are what the reading direction splits
    // at.
    EXPECT_STREQ(text.c_str(), "1.500000,2.000000,-3.000000");
}

TEST(VectorEquivalence, SquaredDistanceBelowOneInAHundredMillion) {
    // The squares of all three axes are summed before the comparison. In the last row y and z each
    // contribute 1e-8, which makes 2e-8 together.
    const struct {
        Vector3 other;
        bool bEqual;
    } cases[] = {
        {{1.0f, 2.0f, 3.0f}, true},
        {{1.00005f, 2.0f, 3.0f}, true},    // squared distance 2.5e-9
        {{1.0f, 2.0f, 3.0002f}, false},    // 4e-8
        {{1.0f, 2.0001f, 3.0001f}, false}, // 2e-8
    };
    Vector3 v{1.0f, 2.0f, 3.0f};
    for (const auto& c : cases) {
        // The record starts with the opposite of the expected answer, so an operation that
        // succeeds without writing its result fails the check below.
        MetaEquivalenceRecord record{!c.bEqual, &c.other};
        EXPECT_EQ(PerformMetaOperation(&v, GetMetaClassDescription<Vector3>(), nullptr, eMetaOpEquivalence,
                                       MetaOperation_ReturnFailure, &record),
                  eMetaOp_Succeed);
        EXPECT_EQ(record.mbEqual, c.bEqual) << c.other.x << "," << c.other.y << "," << c.other.z;
    }
}

} // namespace
