// The lookup of an animation's values by name, type, kind and flags, and
// the defaults of bone constraints through the binary meta stream.

#include "../../metastream/MetaStreamTestSupport.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/animation/values/BoneContraints.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The animation holds, in order: "u" float kind 19, "u" float kind 17 with
// the user-owned flag, "u" bool, "v" float, "u" float kind 0xFF (-1 as the
// signed byte lookups compare) of the control value class.
TEST(AnimationValues, FindAnimatedValueMatchesNameTypeKindAndFlags) {
    // The lambda sets kind and flags while it still holds the unique_ptr, then moves the value
    // into the animation. The plain pointer it returns serves as the identity the lookups are
    // compared with.
    Animation animation;
    auto add = [&](std::unique_ptr<AnimationValueInterfaceBase> value, uint32_t kind, uint32_t flags) {
        value->SetKind(kind);
        value->SetFlagBits(flags);
        return animation.AddAnimatedValue(std::move(value));
    };
    // Of the five values only move carries this flag, so a mask of it alone has to pass over
    // scale, which was added earlier under the same name.
    const uint32_t owned = AnimationValueInterfaceBase::kFlagRuntime;
    AnimationValueInterfaceBase* const scale = add(std::make_unique<SingleValue<float>>(Symbol("u"), 1.0f), 19, 0);
    AnimationValueInterfaceBase* const move = add(std::make_unique<SingleValue<float>>(Symbol("u"), 2.0f), 17, owned);
    AnimationValueInterfaceBase* const shown = add(std::make_unique<SingleValue<bool>>(Symbol("u"), true), 23, 0);
    AnimationValueInterfaceBase* const other = add(std::make_unique<SingleValue<float>>(Symbol("v"), 3.0f), 19, 0);
    const uint32_t control = AnimationValueInterfaceBase::kFlagControlValue;
    AnimationValueInterfaceBase* const channel =
        add(std::make_unique<SingleValue<float>>(Symbol("u"), 4.0f), 0xFF, control);
    EXPECT_EQ(move->GetKind(), 17u);

    MetaClassDescription* const f = GetMetaClassDescription<float>();
    MetaClassDescription* const b = GetMetaClassDescription<bool>();
    // A null type, kind 0 and mask 0 each leave that criterion open, and the first value added
    // wins among several matches: "u" with float alone fits scale, move and channel and gives
    // scale. The criteria must hold on one and the same value. Kind 17 fits move and the control
    // flag fits channel, so asking for both finds nothing. A mask needs all its bits: owned | 0x1
    // fails although move has the owned bit.
    const struct {
        const char* name;
        MetaClassDescription* type;
        int32_t kind;
        uint32_t mask;
        AnimationValueInterfaceBase* expected;
    } cases[] = {
        {"u", f, 0, 0, scale},
        {"u", nullptr, 0, 0, scale},
        {"u", f, 17, 0, move},
        {"u", nullptr, 0, owned, move},
        {"u", b, 0, 0, shown},
        {"u", nullptr, 23, 0, shown},
        {"u", b, 19, 0, nullptr},
        {"u", f, 0, owned | 0x1, nullptr},
        {"v", f, 19, 0, other},
        {"w", nullptr, 0, 0, nullptr},
        {"u", nullptr, -1, 0, channel},
        {"u", nullptr, 0xFF, 0, channel},
        {"u", nullptr, 0, control, channel},
        {"u", nullptr, 17, control, nullptr},
    };
    // Most rows share the name "u", so the message adds kind and mask to tell a failing row apart.
    for (const auto& c : cases)
        EXPECT_EQ(animation.FindAnimatedValue(Symbol(c.name), c.type, c.kind, c.mask), c.expected)
            << c.name << " kind " << c.kind << " mask " << c.mask;
}

TEST(BoneConstraints, ANewRecordIsAFreeBallJointAndStoresItsMembers) {
    BoneContraints written;
    EXPECT_EQ(written.mBoneType, BoneContraints::eBoneType_Ball);
    EXPECT_EQ(written.mHingeAxis, (Vector3{0.0f, 1.0f, 0.0f}));
    // The bounds are the float nearest to pi and its negative, compared exactly: a full turn about
    // every axis.
    for (const TRange<float>& range : written.mAxisRange) {
        EXPECT_EQ(range.min, -3.1415927f);
        EXPECT_EQ(range.max, 3.1415927f);
    }
    EXPECT_STREQ(GetMetaClassDescription<BoneContraints>()->mpTypeInfoName, "struct BoneContraints");

    // Each member gets a value unlike its default, so one lost in the stream would show up as the
    // default in the record read back.
    written.mBoneType = BoneContraints::eBoneType_Hinge;
    written.mHingeAxis = {1.0f, 0.0f, 0.0f};
    written.mAxisRange[2] = {-0.5f, 0.25f};
    const MetaStreamTest::Bytes file = MetaStreamTest::WriteObject(written);
    ASSERT_FALSE(file.empty());
    BoneContraints read;
    EXPECT_EQ(MetaStreamTest::ReadObject(file, read), eMetaOp_Succeed);
    EXPECT_EQ(read.mBoneType, BoneContraints::eBoneType_Hinge);
    EXPECT_EQ(read.mHingeAxis, written.mHingeAxis);
    EXPECT_EQ(read.mAxisRange[2].min, -0.5f);
    EXPECT_EQ(read.mAxisRange[2].max, 0.25f);
    // Entry 0 kept its default when written, so a range stored under the wrong index would show
    // here.
    EXPECT_EQ(read.mAxisRange[0].min, -3.1415927f);
}

} // namespace
