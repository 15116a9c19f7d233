// The footstep material a walk-box triangle carries: its names both ways.

#include "../metastream/MetaStreamFixture.h"

#include "GameEngine/audio/SoundFootsteps.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

namespace {

using namespace MetaStreamTest;

class SoundFootstepMaterial : public MetaStreamFixture {};

TEST_F(SoundFootstepMaterial, NamesMatchTheirCodesBothWays) {
    // The position is the mapping: names[i] belongs to code i + 1, so "Concrete" at index 2 is 3
    // and "Wood" at index 17 is 18. A name inserted in the middle would shift the codes after it.
    const char* const names[] = {
        "Default", "Carpet", "Concrete", "Concrete (Wet)", "Dirt", "Grass", "Grass (Tall)", "Gravel", "Leaves",
        "Linoleum", "Metal (Thick)", "Metal (Thin)", "Mud", "Puddle", "Sand", "Snow", "Tile (Hard)", "Wood",
    };
    MetaClassDescription* const type = GetMetaClassDescription<SoundFootsteps::EnumMaterial>();
    EXPECT_STREQ(type->mpTypeInfoName, "class SoundFootsteps::EnumMaterial");
    EXPECT_EQ(SoundFootsteps::EnumMaterial().mVal, 1);
    for (int32_t code = 1; code <= 18; ++code) {
        SCOPED_TRACE(code);
        // A new material for each code starts at the default 1, so a value left over from the turn
        // before cannot satisfy the check.
        SoundFootsteps::EnumMaterial material;
        String text(names[code - 1]);
        ASSERT_EQ(PerformMetaOperation(&material, type, nullptr, eMetaOpFromString, MetaOperation_FromStringDefault,
                                       &text),
                  eMetaOp_Succeed);
        EXPECT_EQ(material.mVal, code);
        String back;
        ASSERT_EQ(PerformMetaOperation(&material, type, nullptr, eMetaOpToString, MetaOperation_ReturnFailure, &back),
                  eMetaOp_Succeed);
        EXPECT_EQ(back, text);
    }

    // Names are case-sensitive, and neither 0 nor 19 names a material.
    for (const char* unknown : {"grass (tall)", "WOOD", "", "Metal"}) {
        // "Metal" begins both "Metal (Thick)" and "Metal (Thin)"; it fails because a name has to
        // match as a whole.
        SCOPED_TRACE(unknown);
        SoundFootsteps::EnumMaterial material;
        String text(unknown);
        EXPECT_EQ(PerformMetaOperation(&material, type, nullptr, eMetaOpFromString, MetaOperation_FromStringDefault,
                                       &text),
                  eMetaOp_Fail);
    }
    // 0 and 19 lie just outside the range 1 to 18. The constructor accepts such codes, so the
    // error shows when the value is turned into text.
    for (const int32_t code : {0, 19, -1}) {
        SCOPED_TRACE(code);
        SoundFootsteps::EnumMaterial material(code);
        String back;
        EXPECT_EQ(PerformMetaOperation(&material, type, nullptr, eMetaOpToString, MetaOperation_ReturnFailure, &back),
                  eMetaOp_Fail);
    }
}

} // namespace
