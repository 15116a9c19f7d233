// The content writer: keyframed values stored as the layout stores them
// (the section of fixtures/make_animations.py's "version5.anm", byte for
// byte); pose keys whose block goes to the key data and reads back whole;
// values it cannot store refused rather than dropped.

#include "../../../fuzz/AnimationFuzzInputs.h"
#include "../../../metastream/MetaStreamTestSupport.h"
#include "../../../support/ConsoleCapture.h"
#include "../../../support/HandleRegistryFixture.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/SkeletonPoseBlockWriter.h"
#include "GameEngine/animation/values/templates/AnimationContentWriter.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened reads as no bytes. The failure is recorded with the file's name, but
// the caller still gets the empty vector and goes on.
Bytes Fixture(const std::string& name) {
    std::ifstream in(std::string(ANIMATION_FIXTURES) + "/" + name, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Reads a whole file's bytes into an animation. A stream that won't open reports eMetaOp_Fail, the
// same code a failed read can give, so callers print the captured console text to tell the cases
// apart.
int32_t Read(const Bytes& bytes, Animation& animation) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes, "test.anm"), MetaStream::eMetaStream_Read))
        return eMetaOp_Fail;
    const int32_t result = MetaSerializeFull(&stream, &animation, GetMetaClassDescription<Animation>());
    stream.Close();
    return result;
}

class AnimationContentWriter : public HandleRegistryFixture {
protected:
    void SetUp() override {
        // The fixture's own set-up runs before the types are described. The last call's result is
        // dropped: it is made so that the pose keys have a description before a stream names their
        // type.
        HandleRegistryFixture::SetUp();
        AnimationFuzz::DescribeTypes();
        GetMetaClassDescription<CompressedSkeletonPoseKeys>();
    }

    ConsoleCapture console;
};

TEST_F(AnimationContentWriter, KeyframedValuesAreTheLayoutsBytes) {
    Animation animation;
    animation.mName = Symbol("keeper_wave.anm");
    animation.mLength = 2.0f;
    // The pointer that AddAnimatedValue returns is handed on, because ownership has moved into the
    // animation by then and the caller may still want to set flags on the value.
    const auto add = [&animation](const char* name, std::initializer_list<std::pair<float, float>> keys) {
        auto value = std::make_unique<KeyframedValue<float>>(Symbol(name));
        for (const auto& [time, v] : keys)
            value->AddSample(time, v, eTangentKnot);
        return animation.AddAnimatedValue(std::move(value));
    };
    add("lamp_glow", {{0.0f, 0.25f}, {1.0f, 1.0f}, {2.0f, 0.5f}});
    // The last key lies at 4.0, past the animation's length of 2.0, and must be stored as it is.
    // The control flag is set here after adding, while the lamp is left without flags of its own.
    add("beam_turn", {{0.0f, 0.0f}, {4.0f, 360.0f}})->SetFlags(AnimationValueInterfaceBase::kFlagControlValue);
    const Ptr<DataStream> file = WriteAnimationWithValues(animation, Symbol("keeper_wave.anm"));
    ASSERT_TRUE(file);
    const Bytes bytes = MetaStreamTest::BytesOf(file);
    // The comparison covers the first section of both files, so a difference elsewhere in the file
    // does not fail here.
    EXPECT_EQ(MetaStreamTest::FirstSection(bytes), MetaStreamTest::FirstSection(Fixture("version5.anm")));

    Animation read;
    ASSERT_EQ(Read(bytes, read), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(read.GetValueCount(), 2u);
    // The engine's own writer gives the same layout, the lamp marked as an
    // animation value as reading gave it.
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(read)),
              MetaStreamTest::FirstSection(Fixture("written.anm")));
}

// Pose keys after a keyframed value: the pose's block starts on the key
// data's next 32-byte boundary, so the reader hands back the same bytes.
TEST_F(AnimationContentWriter, PoseKeysTakeTheirBlockThroughTheKeyData) {
    // mFrames runs by time on the outside and by bone on the inside: two times and one bone make
    // two lists of one transform. The raised pose is a half turn about z, with an offset of at
    // most 0.5 on an axis, within the range of 1.
    SkeletonPoseFrames frames;
    frames.mBones = {Symbol("arm")};
    frames.mTimes = {0.0f, 1.0f};
    frames.mPositionRange = Vector3(1.0f, 1.0f, 1.0f);
    const Transform raised(Quaternion(0.0f, 0.0f, 1.0f, 0.0f), Vector3(0.5f, 0.25f, 0.0f));
    frames.mFrames = {{Transform()}, {raised}};
    const std::vector<uint8_t> block = WriteAbsoluteSkeletonPoseBlock(frames);
    ASSERT_FALSE(block.empty());

    Animation animation;
    animation.mLength = 1.0f;
    auto glow = std::make_unique<KeyframedValue<float>>(Symbol("glow"));
    glow->AddSample(0.0f, 1.0f, eTangentKnot);
    animation.AddAnimatedValue(std::move(glow));
    auto pose = std::make_unique<CompressedSkeletonPoseKeys>();
    // The block is handed over with its size in bytes as a signed 32-bit count. The test stops if
    // it is refused, since keys without a block cannot be written, as the last test shows.
    ASSERT_TRUE(pose->SetBlock(block.data(), int32_t(block.size())));
    pose->SetName(Symbol("pose"));
    animation.AddAnimatedValue(std::move(pose));
    const Ptr<DataStream> file = WriteAnimationWithValues(animation, Symbol("pose.anm"));
    ASSERT_TRUE(file);

    Animation read;
    ASSERT_EQ(Read(MetaStreamTest::BytesOf(file), read), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(read.GetValueCount(), 2u);
    // Values keep the order they were added in, so the pose is at index 1, after the glow. The
    // cast gives null if the reader made some other type there.
    const auto* const keys = dynamic_cast<const CompressedSkeletonPoseKeys*>(read.GetValue(1));
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetName(), Symbol("pose"));
    ASSERT_EQ(keys->GetDataSize(), int32_t(block.size()));
    // The address itself is tested, not an offset in the file, so both the key data and the
    // block's place inside it must be aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(keys->GetBlock()) % 32, 0u);
    EXPECT_EQ(Bytes(keys->GetBlock(), keys->GetBlock() + keys->GetDataSize()), block);
}

TEST_F(AnimationContentWriter, ValuesItCannotStoreAreRefused) {
    // Each case holds a plain function pointer, which a lambda without captures converts to. The
    // value is made when the case runs, because the animation takes ownership of it.
    const struct {
        const char* what;
        std::unique_ptr<AnimationValueInterfaceBase> (*make)();
    } cases[] = {
        {"pose keys without a block", [] { return std::unique_ptr<AnimationValueInterfaceBase>(new CompressedSkeletonPoseKeys); }},
        {"a pose compound",
         [] { return std::unique_ptr<AnimationValueInterfaceBase>(SkeletonPoseCompoundValue::Create()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new animation for each case keeps the first refused value from causing the second
        // refusal.
        Animation animation;
        animation.AddAnimatedValue(c.make());
        // Refusal shows as a null stream, so a caller must test the result before using it.
        EXPECT_FALSE(WriteAnimationWithValues(animation, Symbol("refused.anm")));
    }
}

} // namespace
