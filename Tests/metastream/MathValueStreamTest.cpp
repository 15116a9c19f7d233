// The math value types as members of a stored record, against bytes written
// from their layout: which are wrapped in a block and what each block holds.
// Also the conversion between bit sets of different sizes.

#include "MathValueTestTypes.h"
#include "MetaStreamTestSupport.h"


#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace MathValueStreamTest {
namespace {

using namespace MetaStreamTest;
using MathValueTest::MakeHolder;
using MathValueTest::MathHolder;
using MathValueTest::HolderBytes;

// Compares the writer with bytes put together by hand. A round trip alone would miss a mistake
// that writer and reader share.
TEST(MathValueStream, MembersAreStoredAsTheLayoutGives) {
    MathHolder written = MakeHolder();
    const Bytes file = WriteObject(written);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(FirstSection(file), HolderBytes());
}

// The opposite direction: the reader gets the hand-made bytes, so it is checked without help from
// the writer.
TEST(MathValueStream, BytesWrittenFromTheLayoutReadBack) {
    const MathHolder expected = MakeHolder();
    const Bytes file = MakeVersion5(HolderBytes());
    MathHolder read;
    ASSERT_EQ(ReadObject(file, read), eMetaOp_Succeed);
    // Compared as raw bytes, so each float has to come back with the same bits and not merely a
    // close value.
    EXPECT_EQ(std::memcmp(&read.mBox, &expected.mBox, sizeof(BoundingBox)), 0);
    EXPECT_EQ(std::memcmp(&read.mSphere, &expected.mSphere, sizeof(Sphere)), 0);
    EXPECT_EQ(std::memcmp(&read.mTransform, &expected.mTransform, sizeof(Transform)), 0);
    EXPECT_EQ(read.mRange.min, expected.mRange.min);
    EXPECT_EQ(read.mRange.max, expected.mRange.max);
    EXPECT_EQ(read.mBits.mWords[0], expected.mBits.mWords[0]);
    EXPECT_EQ(std::memcmp(&read.mRot, &expected.mRot, sizeof(Quaternion)), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read.mTriangle[i], expected.mTriangle[i]) << i;
    EXPECT_EQ(read.mPos, expected.mPos);
}

// Converts a bit set of From words into one of To words and compares the result. The source list
// must hold no more than From words, since it is copied without a check, and the expected list no
// more than To.
template <uint32_t To, uint32_t From>
void ExpectBitSetConversion(std::initializer_list<uint32_t> source, std::initializer_list<uint32_t> expected) {
    BitSetBase<From> from;
    std::copy(source.begin(), source.end(), from.mWords);
    BitSetBase<To> to;
    // Filled with a pattern first, so that a word the conversion forgets to clear shows up as
    // 0xDDDDDDDD instead of passing as 0.
    for (uint32_t& word : to.mWords)
        word = 0xDDDDDDDDu;
    // The source travels as a pair of object and description, which lets the target see what type
    // it is converting from.
    MetaConvertFromRecord record = {&from, GetMetaClassDescription<BitSetBase<From>>()};
    EXPECT_EQ(PerformMetaOperation(&to, GetMetaClassDescription<BitSetBase<To>>(), nullptr, eMetaOpConvertFrom,
                                   MetaOperation_ConvertFrom, &record),
              eMetaOp_Succeed);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), to.mWords)) << From << " -> " << To;
}

// From four words to one, only the first is kept; from one to four, the word is copied and the
// other three become 0. The words keep their order, so {5, 6, 7} cut to two gives {5, 6}.
TEST(BitSetConversion, CopiesTheWordsBothHaveAndClearsTheRest) {
    ExpectBitSetConversion<1, 4>({0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}, {0x11111111u});
    ExpectBitSetConversion<4, 1>({0x80000001u}, {0x80000001u, 0, 0, 0});
    ExpectBitSetConversion<2, 3>({5, 6, 7}, {5, 6});
    ExpectBitSetConversion<1, 1>({0xFFFFFFFFu}, {0xFFFFFFFFu});
    String name;
    GetMetaClassDescription<BitSetBase<4>>()->GetTypeName(name);
    EXPECT_STREQ(name.c_str(), "BitSetBase<4>");
}

// A Vector3 is no bit set, so the type's own conversion has to pass it on. The same source is
// converted once through the operation and once by calling the general function directly, and both
// must agree.
TEST(BitSetConversion, OtherSourcesGoToTheGeneralConversion) {
    Vector3 vector{1, 2, 3};
    const MetaConvertFromRecord record = {&vector, GetMetaClassDescription<Vector3>()};
    BitSetBase<1> viaOperation;
    viaOperation.mWords[0] = 0x5A5A5A5Au;
    // Both targets start with the same word, so they can differ afterwards only through the
    // conversions.
    BitSetBase<1> viaGeneral = viaOperation;
    MetaConvertFromRecord copy = record;
    MetaClassDescription* const bits = GetMetaClassDescription<BitSetBase<1>>();
    const int32_t general = MetaOperation_ConvertFrom(&viaGeneral, bits, nullptr, &copy);
    // Restored before the second call, so nothing the first call did to the record can carry over.
    copy = record;
    EXPECT_EQ(PerformMetaOperation(&viaOperation, bits, nullptr, eMetaOpConvertFrom, MetaOperation_ConvertFrom, &copy),
              general);
    EXPECT_EQ(viaOperation.mWords[0], viaGeneral.mWords[0]);
}

} // namespace
} // namespace MathValueStreamTest
