// The render-texture resolution as a described value: its three names both
// ways, and names that are not exactly one of them refused.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/RenderTextureResolution.h"

#include <gtest/gtest.h>

namespace {

// Runs the resolution type through its meta description's string operations. Each row parses a
// text into a fresh value, and accepted names are converted back and must give the same text.
TEST(RenderTextureResolution, NamesMatchTheirValuesExactly) {
    MetaClassDescription* const type = GetMetaClassDescription<EnumRenderTextureResolution>();
    EXPECT_STREQ(type->mpTypeInfoName, "class EnumRenderTextureResolution");
    EXPECT_EQ(EnumRenderTextureResolution().mVal, eRenderTextureResolution_Default);
    // A fresh value starts at Default, which is 3, so 3 in the refused rows means the failed parse
    // left it untouched. Case, a trailing space and a missing prefix each cause refusal.
    const struct {
        const char* mText;
        int32_t mResult;
        int32_t mValue;
    } cases[] = {
        {"eRenderTextureResolution_Small", eMetaOp_Succeed, 1},
        {"eRenderTextureResolution_Medium", eMetaOp_Succeed, 2},
        {"eRenderTextureResolution_Default", eMetaOp_Succeed, 3},
        {"erendertextureresolution_small", eMetaOp_Fail, 3},
        {"eRenderTextureResolution_Small ", eMetaOp_Fail, 3},
        {"Small", eMetaOp_Fail, 3},
        {"", eMetaOp_Fail, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mText);
        EnumRenderTextureResolution resolution;
        String text(c.mText);
        EXPECT_EQ(PerformMetaOperation(&resolution, type, nullptr, eMetaOpFromString,
                                       MetaOperation_FromStringDefault, &text),
                  c.mResult);
        EXPECT_EQ(resolution.mVal, c.mValue);
        // Refused texts have no round trip: the value still holds Default, whose name would not
        // match the input.
        if (c.mResult != eMetaOp_Succeed)
            continue;
        String back;
        ASSERT_EQ(PerformMetaOperation(&resolution, type, nullptr, eMetaOpToString, MetaOperation_ReturnFailure, &back),
                  eMetaOp_Succeed);
        EXPECT_EQ(back, text);
    }
}

} // namespace
