// The whole-pixel rectangle through the binary meta stream: its members go
// out as left, right, top, bottom, with no block, although memory holds
// left, top, right, bottom.

#include "MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaMathTypes.h"

#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;

TEST(RectStream, WritesLeftRightTopBottomWithoutABlockAndReadsBack) {
    MetaClassDescription* const description = GetMetaClassDescription<Rect>();
    EXPECT_STREQ(description->mpTypeInfoName, "class Rect");
    EXPECT_NE(description->mFlags & MetaFlag_NoBlock, 0u);

    Rect written{20, 124, 800, 450};
    const Bytes file = WriteObject(written);
    ASSERT_FALSE(file.empty());
    ByteWriter expected;
    expected.U32(20).U32(800).U32(124).U32(450);
    EXPECT_EQ(FirstSection(file), expected.bytes);

    Rect read;
    EXPECT_EQ(ReadObject(file, read), eMetaOp_Succeed);
    EXPECT_EQ(read, written);
}

} // namespace
