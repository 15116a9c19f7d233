/*
 * Reads particle files from the fixture folder into ParticleProperties objects and checks what
 * they then hold: textures by slot, chores reached through handles, sample rows and names. The
 * handle registry and object cache must stand before a file is read, so the fixture builds them
 * before each test and removes them afterwards. The objects under test are locals of the test
 * bodies, so they are gone before the cache is. Later tests write an object and read it back, turn
 * text into handles, and feed in refused files and saved fuzz inputs.
 */
#include "GameEngine/particles/ParticleProperties.h"

#include "../fuzz/ParticlePropertiesFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/particles/ParticleAnimationIndices.h"
#include "GameEngine/particles/ParticlePropertySamples.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using MetaStreamTest::Bytes;

// The name keys the fixture script gives its animations.
Symbol NameKey(uint64_t crc) {
    // The key is set straight from its number, so no source text is needed for it.
    Symbol name;
    name.SetCRC(crc);
    return name;
}
// 0x1111 is 4369 in decimal, the figure that appears in the embedded chore's name.
const Symbol kRise = NameKey(0x1111);
const Symbol kFade = NameKey(0x2222);
const Symbol kStill = NameKey(0x3333);

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened gives
// empty bytes, with no failure reported here.
Bytes ParticleFile(const char* name) {
    std::ifstream file(std::string(ENGINE_PARTICLE_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

class ParticlePropertiesTest : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, yet TearDown still runs. mpCache is then still
    // null, which delete accepts.
    void SetUp() override {
        ASSERT_TRUE(mServices.ok);
        ParticlePropertiesFuzz::RegisterTypes();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpCache = new ObjectCacheManager();
    }
    void TearDown() override {
        // The reverse of SetUp: the cache goes while the handle services and the registry still
        // stand.
        delete mpCache;
        RemoveHandleServices();
        HandleObjectInfoRegistry::Shutdown();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it outlives the
    // registry and the cache.
    MetaStreamTest::ContainerServices mServices;
    ObjectCacheManager* mpCache = nullptr;
};

// The three animations cover the three cases of stored data: kRise has a chore, kFade has samples,
// kStill has neither.
TEST_F(ParticlePropertiesTest, ScriptWrittenFileReadsItsChoreSamplesAndFlaggedTextures) {
    ParticleProperties properties;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ParticleFile("embers.particle"), properties));
    EXPECT_EQ(String("embers.particle"), properties.mName);
    ASSERT_EQ(3, properties.mAnimations.GetSize());

    // Textures in the flagged slots 0 and 2 only.
    const struct {
        // Slots 4 and -1 probe either side of the range and must give null, like an empty slot.
        int32_t mSlot;
        const char* mpName;  // null: empty
    } slots[] = {{0, "ember_0.d3dtx"}, {1, nullptr}, {2, "ember_2.d3dtx"}, {3, nullptr}, {4, nullptr}, {-1, nullptr}};
    for (const auto& s : slots) {
        SCOPED_TRACE(s.mSlot);
        K3Texture* const texture = properties.GetTexture(s.mSlot);
        // Compares presence first: slot 0 has a name, so a texture must be there; slot 1 has none,
        // so null is the right answer.
        ASSERT_EQ(s.mpName != nullptr, texture != nullptr);
        if (texture) {
            EXPECT_EQ(String(s.mpName), texture->mName);
            EXPECT_EQ(4u, texture->mWidth);
        }
    }

    // The chore, dirty in the cache under its owner's name.
    const ParticleProperties::Animation& rise = properties.mAnimations[properties.FindAnimation(kRise)];
    HandleObjectInfo* const info = rise.mhChore.GetHandleObjectInfo();
    ASSERT_NE(nullptr, info);
    EXPECT_TRUE(info->HasFlags(eHandleFlag_Dirty));
    const Chore* const chore = static_cast<const Chore*>(info->GetObject());
    ASSERT_NE(nullptr, chore);
    String expected;
    // The name contains the owner's address, so it differs from run to run and has to be built
    // here instead of written as a literal.
    MakeEmbeddedChoreName(&properties, &expected, kRise);
    EXPECT_EQ(expected, chore->mName) << "the stored name gives way to a fresh one";
    EXPECT_FLOAT_EQ(2.5f, chore->mLength);
    EXPECT_EQ(nullptr, rise.mpSamples);
    EXPECT_EQ(Vector3(-1.0f, 0.0f, 0.5f), rise.mParams.mPositionMin);
    EXPECT_EQ(Vector3(1.0f, 2.0f, 3.5f), rise.mParams.mPositionMax);

    // FindAnimation gives -1 for an absent key and the result is used as an index at once, so the
    // fixture file must contain this key.
    const ParticleProperties::Animation& fade = properties.mAnimations[properties.FindAnimation(kFade)];
    ASSERT_NE(nullptr, fade.mpSamples);
    ASSERT_EQ(2, fade.mpSamples->GetSampleCount());
    // A value late in the second sample: a wrong row size or a shifted read would show here.
    EXPECT_EQ(21.0f, fade.mpSamples->GetSamples()[1].mValues[11]);
    EXPECT_EQ(nullptr, fade.mhChore.GetHandleObjectInfo());

    // Data flags 0: nothing more was read for it.
    const ParticleProperties::Animation& still = properties.mAnimations[properties.FindAnimation(kStill)];
    EXPECT_EQ(nullptr, still.mpSamples);
    EXPECT_EQ(nullptr, still.mhChore.GetHandleObjectInfo());
    EXPECT_EQ(-1, properties.FindAnimation(NameKey(0x4444)));
}

// Both owners must be alive together: their differing addresses are what keep the two names apart,
// since the bytes and the key are the same.
TEST_F(ParticlePropertiesTest, EmbeddedChoresOfTwoOwnersHaveTheirOwnNames) {
    ParticleProperties first;
    ParticleProperties second;
    const Bytes file = ParticleFile("embers.particle");
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(file, first));
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(file, second));
    const HandleBase& a = first.mAnimations[0].mhChore;
    const HandleBase& b = second.mAnimations[0].mhChore;
    ASSERT_NE(nullptr, a.GetHandleObjectInfo());
    ASSERT_NE(nullptr, b.GetHandleObjectInfo());
    EXPECT_NE(a.GetObjectName(), b.GetObjectName());
    EXPECT_NE(a.GetHandleObjectInfo()->GetObject(), b.GetHandleObjectInfo()->GetObject());

    // The name: owner address, the key in decimal, the extension once.
    String name;
    MakeEmbeddedChoreName(&first, &name, kRise);
    // For kRise the text is the address of first in decimal, then ":4369.chore".
    EXPECT_EQ(String((std::to_string(reinterpret_cast<uintptr_t>(&first)) + ":4369.chore").c_str()), name);
}

TEST_F(ParticlePropertiesTest, ClearingReleasesTheChoresAndEmptiesTheSlots) {
    ParticleProperties properties;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ParticleFile("embers.particle"), properties));
    // Taken before the clear, because the animation entry that holds the handle is gone
    // afterwards.
    const ResourceAddress address = properties.mAnimations[0].mhChore.GetObjectResourceAddress();
    // Shows that the chore was cached to begin with; without this the check after the clear could
    // pass for nothing.
    ASSERT_TRUE(mpCache->HasCachedObject(address));
    properties.ClearAnimations();
    EXPECT_FALSE(mpCache->HasCachedObject(address));
    EXPECT_EQ(0, properties.mAnimations.GetSize());
    EXPECT_EQ(0u, properties.mTextureFlags.mFlags);
    for (int32_t slot = 0; slot < ParticleProperties::kTextureSlotCount; ++slot)
        EXPECT_EQ(nullptr, properties.GetTexture(slot));

    // Read again into the same object: the old slots went first (the
    // sanitizer sees any leak) and the new ones are there.
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ParticleFile("embers.particle"), properties));
    // No clear comes between the two reads, so the read itself has to replace the old contents.
    // The count below stays 3 and does not grow to 6.
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ParticleFile("embers.particle"), properties));
    EXPECT_EQ(3, properties.mAnimations.GetSize());
    EXPECT_NE(nullptr, properties.GetTexture(2));
}

TEST_F(ParticlePropertiesTest, WrittenChoreAndSamplesReadBackUnderTheReadersName) {
    ParticleProperties written;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ParticleFile("embers.particle"), written));
    // Textures read from a file keep their pixels for later: none is written.
    for (int32_t slot = 0; slot < ParticleProperties::kTextureSlotCount; ++slot)
        delete written.mpTextures[slot];
    // The slots still hold the addresses just deleted. They must be null before the object is
    // written or destroyed, and the flags are zeroed to match the empty slots.
    std::fill(std::begin(written.mpTextures), std::end(written.mpTextures), nullptr);
    written.mTextureFlags.mFlags = 0;

    const Bytes file = MetaStreamTest::WriteObject(written);
    ASSERT_FALSE(file.empty());
    ParticleProperties read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(file, read));
    ASSERT_EQ(3, read.mAnimations.GetSize());
    const auto* const chore = static_cast<const Chore*>(read.mAnimations[0].mhChore.GetHandleObjectPointer());
    ASSERT_NE(nullptr, chore);
    EXPECT_FLOAT_EQ(2.5f, chore->mLength);
    String fresh;
    // written is still alive, so read has another address and the two chore names cannot coincide.
    MakeEmbeddedChoreName(&read, &fresh, kRise);
    EXPECT_EQ(fresh, chore->mName) << "the written name is not kept";
    ASSERT_NE(nullptr, read.mAnimations[1].mpSamples);
    EXPECT_EQ(2, read.mAnimations[1].mpSamples->GetSampleCount());
    // Compares both rows byte for byte, so the floats must survive without any rounding.
    EXPECT_EQ(0, std::memcmp(written.mAnimations[1].mpSamples->GetSamples(), read.mAnimations[1].mpSamples->GetSamples(),
                             2 * sizeof(ParticlePropertySample)));
    EXPECT_EQ(nullptr, read.GetTexture(0));
}

// Files without animations read whole; an emitter's index lists over them
// hold the single index 0, which names no samples and one frame.
TEST_F(ParticlePropertiesTest, FilesWithoutAnimationsGiveIndexZeroThatReadsNothing) {
    const struct {
        const char* mpFile;
        const char* mpName;
        // The loop below starts at slot 0, so -1 matches no slot and every texture is expected to
        // be null.
        int32_t mTextureSlot;  // -1: none
    } cases[] = {
        {"no_animations.particle", "bare.particle", -1},
        {"texture_only.particle", "plain.particle", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFile);
        ParticleProperties properties;
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ParticleFile(c.mpFile), properties));
        EXPECT_EQ(String(c.mpName), properties.mName);
        EXPECT_EQ(0, properties.mAnimations.GetSize());
        for (int32_t slot = 0; slot < ParticleProperties::kTextureSlotCount; ++slot)
            EXPECT_EQ(slot == c.mTextureSlot, properties.GetTexture(slot) != nullptr) << slot;

        // An empty set and a set naming an animation the file lacks must both end in the same
        // single index.
        for (const Set<Symbol>& names : {Set<Symbol>(), Set<Symbol>{Symbol("smoke")}}) {
            DCArray<int32_t> indices;
            BuildPropertyAnimationIndices(names, properties, indices);
            ASSERT_EQ(1, indices.GetSize());
            EXPECT_EQ(0, indices[0]);
            // Index 0 lies past the end of an empty animation array, so the lookup must answer
            // null and not read an entry.
            EXPECT_EQ(nullptr, FindParticlePropertySamples(&properties, indices[0]));
            // With no animations the count passed is 0, yet the row is 0.5, the middle of a single
            // frame: (0 + 0.5) / 1.
            EXPECT_EQ(0.5f, GetParticlePropertyRow(indices[0], properties.mAnimations.GetSize()));
        }
    }
}

// Text to a properties handle: a bare name gains the extension, a named
// extension stays, " (empty)" is the empty handle. An extension no type
// claims, or another type's, is refused and the handle keeps what it named.
TEST_F(ParticlePropertiesTest, HandleTextNamesAParticleFile) {
    const struct {
        const char* mpText;
        const char* mpName;  // null: empty
        bool mbTaken;
    } cases[] = {
        {" (empty)", nullptr, true},
        {"smoke", "smoke.particle", true},
        {"smoke.particle", "smoke.particle", true},
        {"smoke.chore", "before.particle", false},
        {"smoke.other", "before.particle", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        // Starts with a name so that a refusal can be told from a clearing: "smoke.chore" must
        // leave "before.particle", while " (empty)" must remove it.
        Handle<ParticleProperties> handle(Symbol("before.particle"));
        String text(c.mpText);
        EXPECT_EQ(c.mbTaken ? eMetaOp_Succeed : eMetaOp_Fail,
                  PerformMetaOperation(&handle, GetMetaClassDescription<Handle<ParticleProperties>>(), nullptr,
                                       eMetaOpFromString, &MetaOperation_FromStringDefault, &text));
        EXPECT_EQ(c.mpName ? Symbol(c.mpName) : Symbol(), handle.GetObjectName());
    }
}

// Each row a file the reader refuses, and what it keeps.
TEST_F(ParticlePropertiesTest, RefusedFilesKeepNoTexturesOrChores) {
    const struct {
        const char* mpFile;
        const char* mpMessage;  // null: the stream runs short
    } cases[] = {
        {"five_textures.particle", "texture count 5 is outside 0 to 4"},
        {"cut_chore.particle", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFile);
        // Must exist before the read, since the refusal message is printed during it.
        ConsoleCapture console;
        ParticleProperties properties;
        EXPECT_NE(eMetaOp_Succeed, MetaStreamTest::ReadObject(ParticleFile(c.mpFile), properties));
        for (int32_t slot = 0; slot < ParticleProperties::kTextureSlotCount; ++slot)
            EXPECT_EQ(nullptr, properties.GetTexture(slot));
        // A refused read may leave animation entries behind. Their number is not checked, just
        // that none holds a chore.
        for (int32_t i = 0; i < properties.mAnimations.GetSize(); ++i)
            EXPECT_EQ(nullptr, properties.mAnimations[i].mhChore.GetHandleObjectInfo());
        if (c.mpMessage) {
            EXPECT_NE(std::string::npos, console.Text().find(c.mpMessage)) << console.Text();
        }
    }
}

TEST_F(ParticlePropertiesTest, SavedFuzzInputsKeepTheReadersRules) {
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "particle");
    // An empty list would let the loop below pass without testing anything.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(ParticlePropertiesFuzz::ReadParticlePropertiesInput(input.bytes.data(), input.bytes.size()))
            << input.name;
}

} // namespace
