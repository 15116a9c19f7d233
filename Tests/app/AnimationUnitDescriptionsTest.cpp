// The descriptions the animation unit registers at start-up: enumerations
// read and written by their names, the stream forms of its small records
// and containers, and the object operations every described type answers:
// what each makes, copies, keeps and shares.

#include "EngineTestSupport.h"

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/containers/AutoActStatus.h"
#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/animation/procedural/ProceduralEyes.h"
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/PathSegment.h"
#include "GameEngine/animation/values/TangentModes.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/containers/BitSetBase.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/containers/StringFilter.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DlgSmallRecords.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3MaterialTextureImport.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/DateStamp.h"
#include "GameEngine/scene/Agent.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <iterator>
#include <vector>
#include <string>

namespace {

// Drives the engine's type descriptions the way the engine does: by stored name or C++ type to a
// description, then through a meta operation or the description's table of object functions, and
// compares what comes back. Each test starts the engine first, because the descriptions are
// registered at start-up and the lookups depend on them. Stream checks compare written sections
// with bytes built by hand, or feed such bytes to the reader. Object checks construct, copy,
// destroy and delete through the function tables, so storage has to be released in the way it was
// obtained: destroyed in place inside a test's own block, deleted when the description made it.
class AnimationUnitDescriptions : public EngineTest::EngineFixture {};

// Finds a description by the type name it was registered under, spelled with its class or struct
// keyword, such as "class Matrix4". The loops over names assert that the result is not null before
// they use it, so a type that was never registered fails under its own name in the trace.
MetaClassDescription* Described(const char* storedName) {
    return FindMetaClassDescriptionByStoredName(String(storedName));
}

// Adds the byte offset of the first described member to the object's address and views that place
// as an int32, so the tests can read and set an enumeration's number without knowing its C++ type.
// The description must have a first member, which is not checked here, and that member must be a
// 32-bit integer.
int32_t* ValueOf(void* object, const MetaClassDescription* description) {
    return reinterpret_cast<int32_t*>(static_cast<char*>(object) + description->mpFirstMember->mOffset);
}

// Copies the text into an engine String and passes its address as the operation's data; the String
// lives until the call has returned. The result is handed back unchecked, because callers use this
// both for names that must be accepted and for texts that must be refused.
int32_t FromText(void* object, MetaClassDescription* description, const std::string& text) {
    String source(text.c_str());
    return PerformMetaOperation(object, description, nullptr, eMetaOpFromString, &MetaOperation_FromStringDefault,
                                &source);
}

// Every name of every enumeration the unit describes: from its text to its
// value and back, and the text with its letter case changed fails.
TEST_F(AnimationUnitDescriptions, EveryEnumeratorRoundTripsThroughItsName) {
    ASSERT_TRUE(StartEngine());
    // The numbers are written out because the enumerations do not start alike: the light model
    // starts at -1, the tangent modes at 0 and the mask types at 1. The name is the text to be
    // read, which need not look like an identifier, as "Idle Look At" shows.
    const struct {
        const char* type;
        const char* name;
        int32_t value;
    } cases[] = {
        {"class EnumeTangentModes", "eTangentUnknown", 0},
        {"class EnumeTangentModes", "eTangentStepped", 1},
        {"class EnumeTangentModes", "eTangentKnot", 2},
        {"class EnumeTangentModes", "eTangentSmooth", 3},
        {"class EnumeTangentModes", "eTangentFlat", 4},
        {"class EnumK3MaterialLightModelType", "eMaterialLightModel_Default", -1},
        {"class EnumK3MaterialLightModelType", "eMaterialLightModel_Unlit", 0},
        {"class EnumK3MaterialLightModelType", "eMaterialLightModel_VertexDiffuse", 1},
        {"class EnumK3MaterialLightModelType", "eMaterialLightModel_Diffuse", 2},
        {"class EnumK3MaterialLightModelType", "eMaterialLightModel_Phong", 3},
        {"class EnumK3MaterialLightModelType", "eMaterialLightModel_PhongGloss", 4},
        {"class EnumK3MaterialLightModelType", "eMaterialLightModel_Toon", 5},
        {"class EnumK3MaterialNormalSpaceType", "eMaterialNormalSpace_Tangent", 0},
        {"class EnumK3MaterialNormalSpaceType", "eMaterialNormalSpace_World", 1},
        {"class EnumK3MaterialSwizzleType", "eMaterialSwizzle_None", 0},
        {"class EnumK3MaterialSwizzleType", "eMaterialSwizzle_X", 1},
        {"class EnumK3MaterialSwizzleType", "eMaterialSwizzle_Y", 2},
        {"class EnumK3MaterialSwizzleType", "eMaterialSwizzle_Z", 3},
        {"class EnumK3MaterialSwizzleType", "eMaterialSwizzle_W", 4},
        {"class EnumK3MaterialSwizzleType", "eMaterialSwizzle_Zero", 5},
        {"class EnumK3MaterialSwizzleType", "eMaterialSwizzle_One", 6},
        {"class EnumRenderMaskWrite", "eRenderMaskWrite_None", 1},
        {"class EnumRenderMaskWrite", "eRenderMaskWrite_Set", 2},
        {"class EnumRenderMaskWrite", "eRenderMaskWrite_Clear", 3},
        {"class EnumRenderMaskTest", "eRenderMaskTest_None", 1},
        {"class EnumRenderMaskTest", "eRenderMaskTest_Set", 2},
        {"class EnumRenderMaskTest", "eRenderMaskTest_Clear", 3},
        {"class Chore::EnumExtentsMode", "eLangRes", 1},
        {"class Chore::EnumExtentsMode", "eSpillout", 2},
        {"class EnumDepthOfFieldType", "eDepthOfFieldType_Default", 1},
        {"class EnumDepthOfFieldType", "eDepthOfFieldType_Brush", 2},
        {"class EnumTextOrientationType", "Screen", 0},
        {"class EnumTextOrientationType", "WorldZ", 1},
        {"class EnumTextOrientationType", "WorldXYZ", 2},
        {"class EnumEmitterConstraintType", "eEmitterConstraintType_None", 1},
        {"class EnumEmitterConstraintType", "eEmitterConstraintType_0Point", 2},
        {"class EnumEmitterConstraintType", "eEmitterConstraintType_1Point", 3},
        {"class EnumEmitterConstraintType", "eEmitterConstraintType_2Point", 4},
        {"class EnumEmitterTriggerEnable", "eEmitterTriggerEnable_None", 1},
        {"class EnumEmitterTriggerEnable", "eEmitterTriggerEnable_AgentVis", 2},
        {"class EnumEmitterTriggerEnable", "eEmitterTriggerEnable_AgentVisInvert", 3},
        {"class EnumEmitterTriggerEnable", "eEmitterTriggerEnable_Default", 4},
        {"class EnumParticleSortMode", "eParticleSortMode_None", 1},
        {"class EnumParticleSortMode", "eParticleSortMode_ByDistance", 2},
        {"class EnumParticleSortMode", "eParticleSortMode_YoungestFirst", 3},
        {"class EnumParticleSortMode", "eParticleSortMode_OldestFirst", 4},
        {"class EnumParticleGeometryType", "eParticleGeometry_Sprite", 1},
        {"class EnumParticleGeometryType", "eParticleGeometry_Quad", 2},
        {"class EnumParticleGeometryType", "eParticleGeometry_Streak", 3},
        {"class EnumParticleAffectorType", "eParticleAffector_Force", 1},
        {"class EnumParticleAffectorType", "eParticleAffector_Attractor", 2},
        {"class EnumParticleAffectorType", "eParticleAffector_KillPlane", 3},
        {"class EnumParticleAffectorType", "eParticleAffector_KillBox", 4},
        {"class EnumParticleAffectorType", "eParticleAffector_CollisionPlane", 5},
        {"class EnumEmittersEnableType", "eEmittersEnableType_All", 1},
        {"class EnumEmittersEnableType", "eEmittersEnableType_Random", 2},
        {"class EnumEmittersEnableType", "eEmittersEnableType_Sequential", 3},
        {"class EnumEmitterSpawnShape", "eEmitterSpawn_Box", 1},
        {"class EnumEmitterSpawnShape", "eEmitterSpawn_Sphere", 2},
        {"class EnumEmitterSpawnShape", "eEmitterSpawn_Cylinder", 3},
        {"class EnumEmitterColorType", "eEmitterColorType_Constant", 1},
        {"class EnumEmitterColorType", "eEmitterColorType_Random_Lerp", 2},
        {"class EnumEmitterColorType", "eEmitterColorType_Random_Discrete", 3},
        {"class EnumEmitterColorType", "eEmitterColorType_BurstLife_Lerp", 4},
        {"class EnumEmitterSpriteAnimationType", "eEmitterSpriteAnimationType_Linear", 1},
        {"class EnumEmitterSpriteAnimationType", "eEmitterSpriteAnimationType_Random", 2},
        {"class MovieCaptureInfo::EnumCompressorType", "Uncompressed", 1},
        {"class MovieCaptureInfo::EnumCompressorType", "CVID", 2},
        {"class MovieCaptureInfo::EnumCompressorType", "IV32", 3},
        {"class MovieCaptureInfo::EnumCompressorType", "MSVC", 4},
        {"class MovieCaptureInfo::EnumCompressorType", "IV50", 5},
        {"class DialogItem::EnumPlaybackMode", "sequential_looping", 0},
        {"class DialogItem::EnumPlaybackMode", "sequential_repeat_final", 1},
        {"class DialogItem::EnumPlaybackMode", "sequential_die_off", 2},
        {"class DialogItem::EnumPlaybackMode", "shuffle_repeat_all", 3},
        {"class DialogItem::EnumPlaybackMode", "shuffle_repeat_final", 4},
        {"class DialogItem::EnumPlaybackMode", "shuffle_die_off", 5},
        {"class DialogItem::EnumPlaybackMode", "first_then_shuffle_repeat_remaining", 6},
        {"class DlgNodeCriteria::EnumTestT", "eRequired", 1},
        {"class DlgNodeCriteria::EnumTestT", "eForbidden", 2},
        {"class DlgNodeCriteria::EnumThresholdT", "eAny", 1},
        {"class DlgNodeCriteria::EnumThresholdT", "eAll", 2},
        {"class DlgNodeCriteria::EnumDefaultResultT", "eDefaultToPass", 1},
        {"class DlgNodeCriteria::EnumDefaultResultT", "eDefaultToNotPass", 2},
        {"class DlgNodeCriteria::EnumDefaultResultT", "eDefaultToNotPassUnlessTransparent", 3},
        {"class FontTool::EnumLanguageSet", "EFIGS", 1},
        {"class FontTool::EnumLanguageSet", "Russian", 2},
        {"class FontTool::EnumLanguageSet", "Chinese", 3},
        {"class Procedural_LookAt::EnumLookAtComputeStage", "Idle Look At", 0},
        {"class Procedural_LookAt::EnumLookAtComputeStage", "Dialog Chore Look At", 1},
        {"class Procedural_LookAt::EnumLookAtComputeStage", "Final Look At", 2},
        {"class NavCam::EnumMode", "eNone", 1},
        {"class NavCam::EnumMode", "eLookAt", 2},
        {"class NavCam::EnumMode", "eOrbit", 3},
        {"class NavCam::EnumMode", "eAnimation_Track", 4},
        {"class NavCam::EnumMode", "eAnimation_Time", 5},
        {"class NavCam::EnumMode", "eAnimation_Pos_ProceduralLookAt", 6},
        {"class NavCam::EnumMode", "eScenePosition", 7},
        {"class NavCam::EnumMode", "eDynamicConversationCamera", 8},
    };
    // Each row works on an object of its own, so no value carries over to the next. A failed
    // ASSERT ends the whole test and not just the row, which is why the trace names the type and
    // the enumerator.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        MetaClassDescription* const description = Described(c.type);
        ASSERT_NE(description, nullptr);
        ASSERT_NE(description->mpFirstMember, nullptr);
        // Masked with the flag before comparing, so the member may carry other flags as well. The
        // check for a first member has to come before this line and before each use of ValueOf,
        // since both follow that pointer.
        EXPECT_EQ(description->mpFirstMember->mFlags & MemberFlag_EnumIntType, uint32_t(MemberFlag_EnumIntType));
        void* const object = description->New();
        ASSERT_NE(object, nullptr);
        *ValueOf(object, description) = 99;
        // The value was set to 99 beforehand, a number no row uses, so a conversion that reported
        // success without storing anything would be caught by the next check.
        EXPECT_EQ(FromText(object, description, c.name), eMetaOp_Succeed);
        EXPECT_EQ(*ValueOf(object, description), c.value);

        String back;
        // Goes back from the number just stored to its text. This also shows that no other name
        // with the same number is found first, since the text must equal the very name that was
        // read.
        EXPECT_EQ(PerformMetaOperationDefault(object, description, nullptr, eMetaOpToString, &back),
                  eMetaOp_Succeed);
        EXPECT_STREQ(back.c_str(), c.name);

        std::string otherCase = c.name;
        // Flips each letter in place through the reference, so "CVID" becomes "cvid" and
        // "eTangentFlat" becomes "EtANGENTfLAT"; digits, spaces and underscores come out
        // unchanged. The cast is there because std::islower is defined only for unsigned char
        // values and EOF. Every name in the table holds at least one letter, so the flipped text
        // always differs from it.
        for (char& letter : otherCase)
            letter = char(std::islower(static_cast<unsigned char>(letter)) ? std::toupper(letter) : std::tolower(letter));
        *ValueOf(object, description) = 99;
        // Names are matched with their letter case, and a refused text must leave the object
        // alone: the 99 set just before has to be there still.
        EXPECT_NE(FromText(object, description, otherCase), eMetaOp_Succeed);
        EXPECT_EQ(*ValueOf(object, description), 99);

        // An int32 converts into any of them as its number.
        int32_t two = 2;
        // The record carries the address of the source value together with its description, which
        // is how the conversion learns what type it is reading. The empty braces clear the whole
        // record before the two fields are set.
        MetaConvertFromRecord convert = {};
        convert.mpFromObject = &two;
        convert.mpFromObjDescription = GetMetaClassDescription<int32_t>();
        EXPECT_EQ(PerformMetaOperation(object, description, nullptr, eMetaOpConvertFrom, &MetaOperation_ConvertFrom,
                                       &convert),
                  eMetaOp_Succeed);
        // The number is stored without a look at the names: the normal space type is listed above
        // with only 0 and 1, and it takes the 2 all the same.
        EXPECT_EQ(*ValueOf(object, description), 2);
        description->Delete(object);
    }

    // A value without a name has no text.
    MetaClassDescription* const lightModel = Described("class EnumK3MaterialLightModelType");
    // Plain storage stands in for an enumeration object and is read through the light model's
    // description. Its first word is 7, past the highest listed light model, 5; the three further
    // words only give room.
    int32_t seven[4] = {7, 0, 0, 0};
    String unchanged("kept");
    // The operation has to fail and must not touch the output text, so the String starts as "kept"
    // instead of empty, where a cleared result could not be told from an untouched one.
    EXPECT_NE(PerformMetaOperationDefault(seven, lightModel, nullptr, eMetaOpToString, &unchanged),
              eMetaOp_Succeed);
    EXPECT_STREQ(unchanged.c_str(), "kept");

    // The light type reads its own texts: "Gobo shadows" is 5, while the
    // enumerator 3 is named "Directional shadows".
    LightType light;
    String gobo("Gobo shadows");
    // The call passes the same default handler as FromText does, yet the text leads to a number
    // that does not come from the enumerator list, which is walked below for comparison.
    EXPECT_EQ(PerformMetaOperation(&light, GetMetaClassDescription<LightType>(), nullptr, eMetaOpFromString,
                                   &MetaOperation_FromStringDefault, &gobo),
              eMetaOp_Succeed);
    EXPECT_EQ(light.mLightType, 5);
    const MetaMemberDescription* const lightMember = GetMetaClassDescription<LightType>()->mpFirstMember;
    const char* threeName = nullptr;
    // Follows the linked list of enumerators through mpNext until null. If no entry has the number
    // 3, threeName stays null and the string comparison after the loop fails instead of reading
    // through it.
    for (const MetaEnumDescription* name = lightMember->GetEnumDescriptions(); name; name = name->mpNext)
        if (name->mEnumIntValue == 3)
            threeName = name->mpEnumName;
    EXPECT_STREQ(threeName, "Directional shadows");
}

// Stream forms, against bytes laid out by hand: the first section of a
// current-format file holds the object.
TEST_F(AnimationUnitDescriptions, SmallRecordsStoreTheirMembersInListOrder) {
    using namespace MetaStreamTest;
    ASSERT_TRUE(StartEngine());

    // In memory left, top, right, bottom; stored left, right, top, bottom,
    // and never inside a block.
    Rect rect;
    rect.left = 1;
    rect.top = 2;
    rect.right = 3;
    rect.bottom = 4;
    // All four numbers differ, so a swapped pair shows: 1, 2, 3, 4 in memory must come out as 1,
    // 3, 2, 4.
    EXPECT_EQ(FirstSection(WriteObject(rect)), ByteWriter().I32(1).I32(3).I32(2).I32(4).bytes);
    EXPECT_NE(GetMetaClassDescription<Rect>()->mFlags & MetaFlag_NoBlock, 0u);
    Rect readRect;
    // Reading starts from bytes laid out by hand and not from what was just written, so that a
    // writer and a reader which both had the order wrong could not hide each other's error.
    ASSERT_EQ(ReadObject(MakeVersion5(ByteWriter().I32(5).I32(7).I32(6).I32(8).bytes), readRect), eMetaOp_Succeed);
    EXPECT_EQ(readRect.left, 5);
    EXPECT_EQ(readRect.right, 7);
    EXPECT_EQ(readRect.top, 6);
    EXPECT_EQ(readRect.bottom, 8);

    // Five words, twenty bytes.
    BitSetBase<5> bits;
    // Word i holds the byte i + 1 four times, so the third word is 0x01010101 * 3 = 0x03030303. A
    // word stored out of its place is then visible at once in the bytes.
    for (uint32_t i = 0; i < 5; ++i)
        bits.mWords[i] = 0x01010101u * (i + 1);
    const Bytes bitBytes = ByteWriter().U32(0x01010101u).U32(0x02020202u).U32(0x03030303u).U32(0x04040404u)
                               .U32(0x05050505u).bytes;
    EXPECT_EQ(FirstSection(WriteObject(bits)), bitBytes);
    BitSetBase<5> readBits;
    ASSERT_EQ(ReadObject(MakeVersion5(bitBytes), readBits), eMetaOp_Succeed);
    EXPECT_TRUE(readBits == bits);

    // The style travels as the dummy.
    IdleTransitionSettings settings;
    settings.mTransitionTime = 0.5f;
    settings.mTransitionStyle = 7;
    // The test sets only mTransitionStyle, so the 7 in the bytes can only have come from there,
    // even though the member that is stored is the dummy.
    EXPECT_EQ(FirstSection(WriteObject(settings)), ByteWriter().F32(0.5f).I32(7).bytes);
    IdleTransitionSettings readSettings;
    ASSERT_EQ(ReadObject(MakeVersion5(ByteWriter().F32(2.0f).I32(7).bytes), readSettings), eMetaOp_Succeed);
    EXPECT_EQ(readSettings.mTransitionTime, 2.0f);
    // On reading, the stored 7 has to arrive in both members: in the dummy, which is what the
    // stream holds, and in the style, which is what the rest of the record's users set and read
    // above.
    EXPECT_EQ(readSettings.mTransitionStyle, 7);
    EXPECT_EQ(readSettings.mTransitionStyleDummy, 7);

    // The calendar fields as bytes, the day of the year as 16 bits.
    DateStamp stamp;
    stamp.mSec = 1;
    stamp.mMin = 2;
    stamp.mHour = 3;
    stamp.mMday = 4;
    stamp.mMon = 5;
    stamp.mYear = 126;
    stamp.mWday = 6;
    stamp.mYday = 300;
    stamp.mIsdst = 1;
    // Ten bytes in all: seven single bytes, two for the day of the year and one last byte. The
    // value 300 does not fit in eight bits, so storing that field as one byte would change both
    // the value and the length.
    const Bytes stampBytes = ByteWriter().U8(1).U8(2).U8(3).U8(4).U8(5).U8(126).U8(6).U16(300).U8(1).bytes;
    EXPECT_EQ(FirstSection(WriteObject(stamp)), stampBytes);
    DateStamp readStamp;
    ASSERT_EQ(ReadObject(MakeVersion5(stampBytes), readStamp), eMetaOp_Succeed);
    EXPECT_EQ(readStamp, stamp);

    TRange<uint32_t> range{5, 0xFFFFFFF0u};
    // The upper bound lies above the largest int32 and needs more digits than a float holds, so
    // passing it through a float would round it and change the bytes.
    EXPECT_EQ(FirstSection(WriteObject(range)), ByteWriter().U32(5).U32(0xFFFFFFF0u).bytes);
    // Both flags must be set. Masking and then comparing with the full mask checks that; a plain
    // test for non-zero would be content with either one.
    EXPECT_EQ(GetMetaClassDescription<TRange<uint32_t>>()->mFlags & (MetaFlag_NoBlock | MetaFlag_BasicType),
              uint32_t(MetaFlag_NoBlock | MetaFlag_BasicType));

    // A phoneme key: its Symbol, then the four floats.
    StoredSymbols symbols;
    ByteWriter key;
    // The symbol is appended through the StoredSymbols object, and the same object builds the file
    // around the section further down, so the two steps have to share it. The four floats follow
    // in the order fade in, hold, fade out, contribution.
    symbols.Write(key, "AA").F32(0.1f).F32(0.2f).F32(0.3f).F32(0.75f);
    PhonemeKey readKey;
    ASSERT_EQ(ReadObject(symbols.File(key.bytes), readKey), eMetaOp_Succeed);
    EXPECT_EQ(readKey.mPhoneme, Symbol("AA"));
    // Exact comparison is right here: the same float constants were written as 32-bit values and
    // are read back without arithmetic, so even 0.1f must return bit for bit.
    EXPECT_EQ(readKey.mFadeInTime, 0.1f);
    EXPECT_EQ(readKey.mHoldTime, 0.2f);
    EXPECT_EQ(readKey.mFadeOutTime, 0.3f);
    EXPECT_EQ(readKey.mTargetContribution, 0.75f);
    // Writes the key that was just read and expects the hand-made section again, which covers the
    // writer as well and shows that nothing was lost on the way in.
    EXPECT_EQ(FirstSection(WriteObject(readKey)), key.bytes);
}

// Small records found by their stored names; conversions between bit sets
// and from an int32 into the status word.
TEST_F(AnimationUnitDescriptions, SmallRecordsAreRegisteredAndConvert) {
    ASSERT_TRUE(StartEngine());
    for (const char* name : {"class DateStamp", "struct TRange<unsigned int>", "class AutoActStatus",
                             "class BitSetBase<1>", "class BitSetBase<9>", "class Matrix4", "class PathBase"}) {
        SCOPED_TRACE(name);
        const MetaClassDescription* const found = Described(name);
        ASSERT_NE(found, nullptr);
        // Being found by name is not enough: a description may only be used once it has been
        // filled in, so both are checked for each name.
        EXPECT_TRUE(found->IsInitialized());
    }
    // Compares addresses: the stored name and the C++ type must lead to the one description, not
    // to two equal ones.
    EXPECT_EQ(Described("class Matrix4"), GetMetaClassDescription<Matrix4>());
    EXPECT_NE(GetMetaClassDescription<PathBase>()->mFlags & 0x100000u, 0u);

    // Fewer words: the rest is cleared; more: the first ones are taken.
    BitSetBase<2> two;
    two.mWords[0] = 11;
    two.mWords[1] = 22;
    BitSetBase<9> nine;
    for (uint32_t i = 0; i < 9; ++i)
        nine.mWords[i] = 100 + i;
    // Every bit is set first, so that words left over from before would show. After converting
    // from two words the result has to be 11, 22, 0, 0, with the last two cleared and not merely
    // skipped.
    BitSetBase<4> four;
    for (uint32_t& word : four.mWords)
        word = 0xFFFFFFFFu;
    MetaConvertFromRecord fromTwo = {&two, GetMetaClassDescription<BitSetBase<2>>()};
    ASSERT_EQ(PerformMetaOperationDefault(&four, GetMetaClassDescription<BitSetBase<4>>(), nullptr, eMetaOpConvertFrom,
                                          &fromTwo),
              eMetaOp_Succeed);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(four.mWords), std::end(four.mWords)),
              (std::vector<uint32_t>{11, 22, 0, 0}));
    // Runs over the same target, which now holds 11, 22, 0, 0. The first four of the nine words,
    // 100 to 103, replace all of it, and the words 104 to 108 are dropped.
    MetaConvertFromRecord fromNine = {&nine, GetMetaClassDescription<BitSetBase<9>>()};
    ASSERT_EQ(PerformMetaOperationDefault(&four, GetMetaClassDescription<BitSetBase<4>>(), nullptr, eMetaOpConvertFrom,
                                          &fromNine),
              eMetaOp_Succeed);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(four.mWords), std::end(four.mWords)),
              (std::vector<uint32_t>{100, 101, 102, 103}));

    // The status word has no names; an int32 converts by its number.
    MetaClassDescription* const status = GetMetaClassDescription<AutoActStatus>();
    ASSERT_NE(status->mpFirstMember, nullptr);
    EXPECT_STREQ(status->mpFirstMember->mpName, "m_Status");
    // The whole flag word is compared here, unlike the masked check in the enumeration test: the
    // member is marked as an enumeration and nothing else. Together with the empty list of names
    // below, this means that its value can be exchanged only as a number.
    EXPECT_EQ(status->mpFirstMember->mFlags, uint32_t(MemberFlag_EnumIntType));
    EXPECT_EQ(status->mpFirstMember->GetEnumDescriptions(), nullptr);
    AutoActStatus acting;
    int32_t two32 = 2;
    MetaConvertFromRecord fromInt = {&two32, GetMetaClassDescription<int32_t>()};
    ASSERT_EQ(PerformMetaOperationDefault(&acting, status, nullptr, eMetaOpConvertFrom, &fromInt), eMetaOp_Succeed);
    EXPECT_EQ(acting.m_Status, 2);
}

// The entries every description carries: made from nothing, copied and
// destroyed; null addresses do nothing.
TEST_F(AnimationUnitDescriptions, ObjectOperationsIgnoreNullAndRoundTrip) {
    ASSERT_TRUE(StartEngine());
    // A cross-section of the described types: enumerations, records without pointers, containers,
    // animation values and dialog nodes. Each has to pass the same steps, so a type added here
    // needs a New, a CopyConstruct, a Destroy and a Delete entry.
    const char* const types[] = {
        "class EnumeTangentModes",
        "class Procedural_LookAt::EnumLookAtComputeStage",
        "struct Procedural_LookAt::Constraint",
        "class DCArray<struct Procedural_LookAt::Constraint>",
        "class Procedural_LookAt",
        "class Procedural_LookAt_Value",
        "class Procedural_Eyes_Value",
        "class InverseKinematics",
        "class InverseKinematicsAttach",
        "class DlgConditionRule",
        "class DlgConditionTime",
        "class DlgConditionInput",
        "class DlgNodeExchange",
        "class DlgNodeSequence",
        "class DlgConditionalCase",
        "class DlgNodeParallel::PElement",
        "class DlgChildSetConditionalCase",
        "class DlgNodeSequence::DlgChildSetElement",
        "struct DlgNodeInstanceSequence::ElemInstanceData",
        "struct DlgNodeInstanceParallel::ElemInstanceData",
        "class Chore::EnumExtentsMode",
        "class EnumEmitterSpawnShape",
        "struct PhonemeKey",
        "class IdleTransitionSettings",
        "struct Rect",
        "class BitSetBase<5>",
        "class DateStamp",
        "struct TRange<unsigned int>",
        "class AutoActStatus",
        "class Matrix4",
    };
    for (const char* type : types) {
        SCOPED_TRACE(type);
        MetaClassDescription* const description = Described(type);
        ASSERT_NE(description, nullptr);
        const MetaObjectOperations* const ops = description->mpObjectOperations;
        ASSERT_NE(ops, nullptr);
        ASSERT_NE(ops->mpNew, nullptr);
        void* const made = ops->mpNew();
        ASSERT_NE(made, nullptr);
        // The entry may be absent for a type, so it is tested before the call. Where it exists,
        // constructing at a null address must do nothing and hand the null back.
        if (ops->mpConstruct) {
            EXPECT_EQ(ops->mpConstruct(nullptr), nullptr);
        }
        if (ops->mpCopyConstruct)
            ops->mpCopyConstruct(nullptr, made);
        if (ops->mpDelete)
            ops->mpDelete(nullptr);
        if (ops->mpCastToConcreteObject) {
            // Both the address and the description are passed by address, because the cast may
            // replace either. The object here is exactly of the described type, so the address
            // must come back unchanged and the description, null before the call, must be filled
            // in with this one.
            void* object = made;
            MetaClassDescription* concrete = nullptr;
            ops->mpCastToConcreteObject(&object, &concrete);
            EXPECT_EQ(object, made);
            EXPECT_EQ(concrete, description);
        }
        // A copy in a block of its own, destroyed in place.
        ASSERT_NE(ops->mpCopyConstruct, nullptr);
        ASSERT_NE(ops->mpDestroy, nullptr);
        // Counting in units of std::max_align_t gives the block the alignment that placing an
        // object needs. The division rounds down and the added unit makes up for it: with units of
        // 16 bytes, a class of 20 bytes gets 20 / 16 + 1 = 2 units, or 32 bytes. A size that
        // divides evenly gets one unit to spare.
        std::vector<std::max_align_t> block(description->mClassSize / sizeof(std::max_align_t) + 1);
        ops->mpCopyConstruct(block.data(), made);
        // Destroy ends the object but leaves its memory, which belongs to the vector. The object
        // from mpNew goes to mpDelete instead, which also gives the memory back; exchanging the
        // two would free the vector's storage or leak the other.
        ops->mpDestroy(block.data());
        ops->mpDelete(made);
    }
}

// What Construct leaves in a block that held other bytes.
TEST_F(AnimationUnitDescriptions, ConstructSetsEachTypesDefault) {
    ASSERT_TRUE(StartEngine());
    using Check = std::function<void(const void*)>;
    // The function tables work on untyped addresses, so each check takes a const void pointer and
    // casts it to the type named in its own row. A row whose two types disagree would compile and
    // read the wrong layout.
    const struct {
        MetaClassDescription* type;
        Check check;
    } cases[] = {
        {GetMetaClassDescription<EnumeTangentModes>(),
         [](const void* o) { EXPECT_EQ(static_cast<const EnumeTangentModes*>(o)->mVal, 0); }},
        {GetMetaClassDescription<Matrix4>(),
         [](const void* o) {
             // The sixteen floats lie in one flat array, so index 5 = 4 * 1 + 1 is on the diagonal
             // and index 1 is beside it. One and zero there are what an identity matrix has.
             EXPECT_EQ(static_cast<const Matrix4*>(o)->m[5], 1.0f);
             EXPECT_EQ(static_cast<const Matrix4*>(o)->m[1], 0.0f);
         }},
        {GetMetaClassDescription<CompressedPathBlockingValue::CompressedPathInfoKey>(),
         [](const void* o) {
             const auto* key = static_cast<const CompressedPathBlockingValue::CompressedPathInfoKey*>(o);
             EXPECT_EQ(key->mfDampingFactor, 12.5f);
             EXPECT_EQ(key->mFocusAgentOffset.x, 0.0f);
             EXPECT_EQ(key->mFocusAgentOffset.z, 0.0f);
             EXPECT_EQ(key->mFocusAgentName, Symbol());
         }},
        {GetMetaClassDescription<Font::FontCreateParam>(),
         [](const void* o) {
             const auto* param = static_cast<const Font::FontCreateParam*>(o);
             EXPECT_EQ(param->pointSize, 20);
             EXPECT_TRUE(param->bSuperSampling);
             EXPECT_FALSE(param->bUnfiltered);
             EXPECT_STREQ(param->pCharacterRanges, "32-126,160-255");
         }},
        {GetMetaClassDescription<IdleTransitionSettings>(),
         [](const void* o) {
             EXPECT_EQ(static_cast<const IdleTransitionSettings*>(o)->mTransitionTime, 0.25f);
             EXPECT_EQ(static_cast<const IdleTransitionSettings*>(o)->mTransitionStyle, 4);
         }},
        {GetMetaClassDescription<DateStamp>(),
         [](const void* o) { EXPECT_TRUE(static_cast<const DateStamp*>(o)->IsEmpty()); }},
        {GetMetaClassDescription<Rect>(), [](const void* o) { EXPECT_EQ(*static_cast<const Rect*>(o), Rect()); }},
        {GetMetaClassDescription<PhonemeKey>(),
         [](const void* o) { EXPECT_EQ(*static_cast<const PhonemeKey*>(o), PhonemeKey::GetDefault()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type->mpTypeInfoName);
        std::vector<std::max_align_t> block(c.type->mClassSize / sizeof(std::max_align_t) + 1);
        // Fills the block with a byte that no default uses, so a field the constructor forgets
        // reads as garbage, an int32 as 0xABABABAB for example, and does not pass for a zero by
        // luck.
        std::memset(block.data(), 0xAB, block.size() * sizeof(std::max_align_t));
        // Construct must build at the address it is given and return that same address. This has
        // to hold before the check reads the block.
        ASSERT_EQ(c.type->mpObjectOperations->mpConstruct(block.data()), block.data());
        c.check(block.data());
        c.type->mpObjectOperations->mpDestroy(block.data());
    }
}

using Block = std::vector<std::max_align_t>;

// Gives raw storage, large and aligned enough for one object of the described type, with each byte
// set to 0xAB. Returning the vector keeps its heap storage, so the address is settled once the
// caller holds it. The vector frees only bytes: an object built inside it must be destroyed by the
// caller before the block goes away.
Block BlockFor(const MetaClassDescription* description) {
    Block block(description->mClassSize / sizeof(std::max_align_t) + 1);
    std::memset(block.data(), 0xAB, block.size() * sizeof(std::max_align_t));
    return block;
}

// Registered at start-up; null addresses do nothing; Construct over other
// bytes leaves each type's default, and the copy of a default destroys
// cleanly.
TEST_F(AnimationUnitDescriptions, DefaultsOfTheDescribedRecords) {
    ASSERT_TRUE(StartEngine());
    using Check = std::function<void(const void*)>;
    // Each check runs three times: on an object built over filled bytes, on one from New and on a
    // copy of that one. It may therefore hold only what is true of all three, and its comparisons
    // with the object's own address test the copy as well.
    const struct {
        const char* name;
        Check check;
    } cases[] = {
        {"struct SoundAmbience::EventContext",
         [](const void* o) {
             const auto* e = static_cast<const SoundAmbience::EventContext*>(o);
             EXPECT_TRUE(e->mEventname.IsEmpty());
             EXPECT_EQ(e->mPlayChance, 100.0f);
             EXPECT_EQ(e->mSilentTimeRange.min, 10.0f);
             EXPECT_EQ(e->mSilentTimeRange.max, 15.0f);
             EXPECT_EQ(e->mPlayTimeRange.min, 10.0f);
             EXPECT_EQ(e->mPlayTimeRange.max, 15.0f);
             EXPECT_EQ(e->mVolumeRangedB.min, 0.0f);
             EXPECT_EQ(e->mVolumeRangedB.max, 0.0f);
             EXPECT_EQ(e->mVolumeFadeTimeRange.min, 0.0f);
             EXPECT_EQ(e->mVolumeFadeTimeRange.max, 0.0f);
         }},
        {"class SoundAmbience::AmbienceDefinition",
         [](const void* o) {
             const auto* a = static_cast<const SoundAmbience::AmbienceDefinition*>(o);
             EXPECT_EQ(a->mReserved, 0);
             EXPECT_EQ(a->mEvents.GetSize(), 0);
         }},
        {"class K3MaterialTextureImport",
         [](const void* o) {
             const auto* t = static_cast<const K3MaterialTextureImport*>(o);
             EXPECT_EQ(t->mImportType, 0);
             EXPECT_STREQ(t->mTextureName.c_str(), "");
             EXPECT_STREQ(t->mImportPath.c_str(), "");
             EXPECT_EQ(t->mSolidColor, Color(0.0f, 0.0f, 0.0f, 1.0f));
             EXPECT_EQ(t->mhTexture.GetHandleObjectInfo(), nullptr);
             EXPECT_EQ(t->mFlags.mFlags, 0u);
             EXPECT_EQ(t->mScale, 1.0f);
         }},
        {"class FilterArea", [](const void* o) { EXPECT_STREQ(static_cast<const FilterArea*>(o)->mText.c_str(), ""); }},
        {"class StringFilter",
         [](const void* o) { EXPECT_TRUE(static_cast<const StringFilter*>(o)->mFilterStrings.empty()); }},
        {"struct DlgManager::StopCommand",
         [](const void* o) {
             const auto* s = static_cast<const DlgManager::StopCommand*>(o);
             EXPECT_EQ(s->mInstanceID, 0);
             EXPECT_FALSE(s->mbRemoveNow);
             EXPECT_FALSE(s->mbNotify);
         }},
        {"class ProceduralEyes",
         [](const void* o) {
             const auto* e = static_cast<const ProceduralEyes*>(o);
             EXPECT_EQ(e->mLength, 1.0f);
             // Runs inside a lambda that returns nothing, so a failure leaves only this check and
             // the loop goes on. It still protects the lines below, which follow the three value
             // pointers.
             ASSERT_EQ(e->GetValueCount(), 3u);
             EXPECT_EQ(e->mAgent.Get(), nullptr);
             EXPECT_EQ(e->GetValue(0), e->mpFirstValue);
             EXPECT_EQ(e->GetValue(1), e->mpSecondValue);
             EXPECT_EQ(e->GetValue(2), e->mpThirdValue);
             EXPECT_TRUE(e->mpFirstValue->mbRamped);
             EXPECT_TRUE(e->mpSecondValue->mbRamped);
             EXPECT_FALSE(e->mpThirdValue->mbRamped);
             // Compared with the object being checked, so for the copy the owner has to be the
             // copy itself; an owner pointer taken over from the source would fail here.
             EXPECT_EQ(e->mpThirdValue->mpOwner, e);
             EXPECT_EQ(e->mThirdValueWeight, 0.1f);
             EXPECT_EQ(e->mYawLimit, 0.69813174f);
             EXPECT_EQ(e->mPitchUpLimit, 0.61086524f);
             EXPECT_EQ(e->mPitchDownLimit, 0.34906587f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetaClassDescription* const description = Described(c.name);
        ASSERT_NE(description, nullptr);
        const MetaObjectOperations* const ops = description->mpObjectOperations;
        ASSERT_NE(ops, nullptr);
        EXPECT_EQ(ops->mpConstruct(nullptr), nullptr);
        // Source and target are both null here, which goes further than the earlier test, where
        // the source was a real object.
        ops->mpCopyConstruct(nullptr, nullptr);
        ops->mpDelete(nullptr);

        Block block = BlockFor(description);
        ASSERT_EQ(ops->mpConstruct(block.data()), block.data());
        c.check(block.data());
        void* const made = description->New();
        ASSERT_NE(made, nullptr);
        c.check(made);
        Block copy = BlockFor(description);
        // The target still holds the filling bytes and no object, which is what a copy constructor
        // expects. Running the check on the result proves that every default it names survives
        // copying.
        ops->mpCopyConstruct(copy.data(), made);
        c.check(copy.data());
        ops->mpDestroy(copy.data());
        ops->mpDestroy(block.data());
        // Only the object from New is deleted; the two built in blocks were destroyed in place
        // just before, and their vectors release the bytes at the end of the loop body.
        description->Delete(made);
    }
}

// What each copy keeps, shares and leaves behind.
TEST_F(AnimationUnitDescriptions, CopiesThroughTheDescriptions) {
    ASSERT_TRUE(StartEngine());

    // The definition's leading word is its own; the events are copied one by one.
    SoundAmbience::AmbienceDefinition ambience;
    // Set to something other than the default, so that the 0 expected in the copy proves that the
    // word was not copied.
    ambience.mReserved = 7;
    // The two events differ only in their chance, 25 and 75, which lets the checks on the copy
    // tell which element is which: index 1 must hold 75.
    for (float chance : {25.0f, 75.0f}) {
        SoundAmbience::EventContext* const event = ambience.mEvents.AddElement();
        ASSERT_NE(event, nullptr);
        event->mEventname = SoundEventName<0>(Symbol("{gull}"));
        event->mPlayChance = chance;
        event->mVolumeRangedB = {-6.0f, -3.0f};
    }
    MetaClassDescription* const ambienceType = GetMetaClassDescription<SoundAmbience::AmbienceDefinition>();
    Block ambienceCopy = BlockFor(ambienceType);
    ambienceType->mpObjectOperations->mpCopyConstruct(ambienceCopy.data(), &ambience);
    const auto* const copiedAmbience = reinterpret_cast<const SoundAmbience::AmbienceDefinition*>(ambienceCopy.data());
    EXPECT_EQ(copiedAmbience->mReserved, 0);
    ASSERT_EQ(copiedAmbience->mEvents.GetSize(), 2);
    // Different addresses mean that the copy has element storage of its own, so destroying it
    // further down cannot take the source's events with it.
    EXPECT_NE(&copiedAmbience->mEvents[0], &ambience.mEvents[0]);
    EXPECT_EQ(copiedAmbience->mEvents[1].mPlayChance, 75.0f);
    EXPECT_EQ(copiedAmbience->mEvents[1].mEventname, SoundEventName<0>(Symbol("{gull}")));
    EXPECT_EQ(copiedAmbience->mEvents[0].mVolumeRangedB.min, -6.0f);
    // This range was never set above, so 15 is the value the event got when it was added, carried
    // along by the copy.
    EXPECT_EQ(copiedAmbience->mEvents[0].mSilentTimeRange.max, 15.0f);
    ambienceType->mpObjectOperations->mpDestroy(ambienceCopy.data());

    // The texture import's copy holds one more reference; destroying it
    // gives that back.
    K3MaterialTextureImport import;
    import.mImportType = 2;
    import.mTextureName = "rope";
    import.mImportPath = "art/rope.tga";
    import.mSolidColor = Color(0.5f, 0.25f, 0.0f, 1.0f);
    import.mhTexture = Handle<K3Texture>(Symbol("rope.d3dtx"));
    import.mFlags.mFlags = 0x11;
    import.mScale = 2.0f;
    HandleObjectInfo* const texture = import.mhTexture.GetHandleObjectInfo();
    ASSERT_NE(texture, nullptr);
    // Taken while the import already holds its handle, so this count includes that reference and
    // the copy must account for exactly one more.
    const int32_t references = texture->GetRefCount();
    MetaClassDescription* const importType = GetMetaClassDescription<K3MaterialTextureImport>();
    void* const importCopy = importType->New();
    ASSERT_NE(importCopy, nullptr);
    // New gives memory with a finished object in it. Destroy ends that object and keeps the
    // memory, so the copy constructor starts on empty ground; without it the first object's
    // members would be overwritten and never released. The later Delete then ends the copy and
    // frees the memory together.
    importType->Destroy(importCopy);
    importType->mpObjectOperations->mpCopyConstruct(importCopy, &import);
    const auto* const copiedImport = static_cast<const K3MaterialTextureImport*>(importCopy);
    EXPECT_EQ(texture->GetRefCount(), references + 1);
    EXPECT_EQ(copiedImport->mImportType, 2);
    EXPECT_STREQ(copiedImport->mTextureName.c_str(), "rope");
    EXPECT_STREQ(copiedImport->mImportPath.c_str(), "art/rope.tga");
    EXPECT_EQ(copiedImport->mSolidColor, import.mSolidColor);
    EXPECT_EQ(copiedImport->mhTexture.GetHandleObjectInfo(), texture);
    EXPECT_EQ(copiedImport->mFlags.mFlags, 0x11u);
    EXPECT_EQ(copiedImport->mScale, 2.0f);
    importType->Delete(importCopy);
    // Back to the count from before the copy. One more would mean that the copy never released its
    // handle, one less that it released a reference it did not own.
    EXPECT_EQ(texture->GetRefCount(), references);

    // The string filter's copy is its own set.
    StringFilter filter;
    filter.mFilterStrings.insert(String("harbour"));
    filter.mFilterStrings.insert(String("boat"));
    MetaClassDescription* const filterType = GetMetaClassDescription<StringFilter>();
    Block filterCopy = BlockFor(filterType);
    filterType->mpObjectOperations->mpCopyConstruct(filterCopy.data(), &filter);
    auto* const copiedFilter = reinterpret_cast<StringFilter*>(filterCopy.data());
    // The source is emptied before the copy is looked at, so a copy that shared its elements would
    // be found empty.
    filter.mFilterStrings.clear();
    ASSERT_EQ(copiedFilter->mFilterStrings.size(), 2u);
    // "harbour" was inserted first, but the set keeps its strings in order, so "boat" comes first
    // in the copy too.
    EXPECT_STREQ(copiedFilter->mFilterStrings.begin()->c_str(), "boat");
    filterType->mpObjectOperations->mpDestroy(filterCopy.data());

    // The stop command is copied word for word.
    DlgManager::StopCommand stop{41, true, false};
    MetaClassDescription* const stopType = GetMetaClassDescription<DlgManager::StopCommand>();
    Block stopCopy = BlockFor(stopType);
    stopType->mpObjectOperations->mpCopyConstruct(stopCopy.data(), &stop);
    const auto* const copiedStop = reinterpret_cast<const DlgManager::StopCommand*>(stopCopy.data());
    // The two booleans were given different values, so a copy that mixed them up would fail on one
    // of the lines below.
    EXPECT_EQ(copiedStop->mInstanceID, 41);
    EXPECT_TRUE(copiedStop->mbRemoveNow);
    EXPECT_FALSE(copiedStop->mbNotify);
}

// An ambience stores its events, each with its event name, chance and
// ranges, and reads back as it was.
TEST_F(AnimationUnitDescriptions, AmbienceDefinitionStoresItsEvents) {
    using namespace MetaStreamTest;
    ASSERT_TRUE(StartEngine());
    SoundAmbience::AmbienceDefinition ambience;
    SoundAmbience::EventContext* const event = ambience.mEvents.AddElement();
    ASSERT_NE(event, nullptr);
    event->mEventname = SoundEventName<0>(Symbol("{surf}"));
    event->mPlayChance = 40.0f;
    event->mPlayTimeRange = {2.0f, 3.0f};
    event->mVolumeFadeTimeRange = {0.5f, 1.5f};
    // A second event is added and left as it is, so the file also has to carry a name that is
    // empty and values that are still the defaults.
    ASSERT_NE(ambience.mEvents.AddElement(), nullptr);

    SoundAmbience::AmbienceDefinition read;
    // The written object has 0 in this word and the reading one has 3. Finding 3 afterwards shows
    // that the word is not part of the stream and that reading does not reset it.
    read.mReserved = 3;
    // What WriteObject returns is a complete file and goes straight to the reader, while the
    // hand-made sections elsewhere first need a file built around them.
    ASSERT_EQ(ReadObject(WriteObject(ambience), read), eMetaOp_Succeed);
    EXPECT_EQ(read.mReserved, 3);
    ASSERT_EQ(read.mEvents.GetSize(), 2);
    EXPECT_EQ(read.mEvents[0].mEventname, SoundEventName<0>(Symbol("{surf}")));
    EXPECT_EQ(read.mEvents[0].mPlayChance, 40.0f);
    EXPECT_EQ(read.mEvents[0].mPlayTimeRange.max, 3.0f);
    EXPECT_EQ(read.mEvents[0].mVolumeFadeTimeRange.min, 0.5f);
    EXPECT_TRUE(read.mEvents[1].mEventname.IsEmpty());
    EXPECT_EQ(read.mEvents[1].mPlayChance, 100.0f);
    EXPECT_EQ(read.mEvents[1].mSilentTimeRange.min, 10.0f);
}

// The three words of a fixed array: stored one after another, each through
// the uint32 description; reading stops at the first that fails.
TEST_F(AnimationUnitDescriptions, FixedArrayOfThreeWordsStoresItsElements) {
    using namespace MetaStreamTest;
    ASSERT_TRUE(StartEngine());
    SArray<uint32_t, 3> words;
    words[0] = 1;
    words[1] = 0x80000000u;
    words[2] = 0xDEADBEEFu;
    const Bytes stored = ByteWriter().U32(1).U32(0x80000000u).U32(0xDEADBEEFu).bytes;
    // Twelve bytes with no count in front, since the number of elements is part of the type. Two
    // of the values have their highest bit set, so they must pass through unsigned.
    EXPECT_EQ(FirstSection(WriteObject(words)), stored);

    SArray<uint32_t, 3> read;
    ASSERT_EQ(ReadObject(MakeVersion5(ByteWriter().U32(9).U32(8).U32(7).bytes), read), eMetaOp_Succeed);
    EXPECT_EQ(std::vector<uint32_t>(read.begin(), read.end()), (std::vector<uint32_t>{9, 8, 7}));

    // One word and two bytes: the first is read, the rest keep their values.
    SArray<uint32_t, 3> cut;
    cut[1] = 55;
    cut[2] = 66;
    // The section ends up six bytes long: four for the first element, then two where the second
    // needs four. Reading fails there, so element 0 becomes 4 and element 2 is never reached and
    // keeps its 66. A failed read can therefore leave an array partly changed, and callers must
    // look at the result.
    Bytes shortSection = ByteWriter().U32(4).bytes;
    shortSection.push_back(0x12);
    shortSection.push_back(0x34);
    EXPECT_NE(ReadObject(MakeVersion5(shortSection), cut), eMetaOp_Succeed);
    EXPECT_EQ(cut[0], 4u);
    EXPECT_EQ(cut[2], 66u);

    // The int array: its count, then the elements.
    DCArray<int32_t> ints;
    for (int32_t value : {3, -1})
        ints.PushBack(value);
    // Here the length is not known from the type, so a count of 2 comes first: three 32-bit words
    // for two elements.
    const Bytes intBytes = ByteWriter().I32(2).I32(3).I32(-1).bytes;
    EXPECT_EQ(FirstSection(WriteObject(ints)), intBytes);
    DCArray<int32_t> readInts;
    ASSERT_EQ(ReadObject(MakeVersion5(intBytes), readInts), eMetaOp_Succeed);
    ASSERT_EQ(readInts.GetSize(), 2);
    EXPECT_EQ(readInts[0], 3);
    EXPECT_EQ(readInts[1], -1);
}

// Asks the description whether two sets are equal. The operation succeeds whether they are or not,
// and the answer comes back in the record, which starts as false so that a handler that did
// nothing cannot pass for equal. EXPECT is used because a fatal assertion cannot stand in a
// function that returns a value.
template <class T>
bool Equivalent(Set<T>& a, const Set<T>& b) {
    MetaEquivalenceRecord record = {false, &b};
    EXPECT_EQ(PerformMetaOperationDefault(&a, GetMetaClassDescription<Set<T>>(), nullptr, eMetaOpEquivalence,
                                          &record),
              eMetaOp_Succeed);
    return record.mbEqual;
}

// Sizes first, then the elements in order.
TEST_F(AnimationUnitDescriptions, SetsAreEquivalentByTheirElements) {
    ASSERT_TRUE(StartEngine());
    // The pairs cover both empty, the same elements inserted in another order, each side being the
    // longer one in turn, and equal sizes with one element different. {1, 2} and {2, 1} are equal
    // because a set keeps its own order, whatever the order of insertion.
    const struct {
        std::vector<int32_t> a, b;
        bool equal;
    } cases[] = {
        {{}, {}, true},
        {{1, 2}, {2, 1}, true},
        {{1, 2}, {1, 2, 3}, false},
        {{1, 2, 3}, {1, 2}, false},
        {{1, 3}, {1, 2}, false},
        {{-1}, {1}, false},
    };
    for (const auto& c : cases) {
        Set<int32_t> a, b;
        Set<uint32_t> ua, ub;
        // Each list fills a signed and an unsigned set, so one table serves both descriptions. The
        // -1 becomes 4294967295 in the unsigned set, which is still different from 1, so the
        // expected answer is the same for both.
        for (int32_t v : c.a) {
            a.insert(v);
            ua.insert(uint32_t(v));
        }
        for (int32_t v : c.b) {
            b.insert(v);
            ub.insert(uint32_t(v));
        }
        EXPECT_EQ(Equivalent(a, b), c.equal);
        EXPECT_EQ(Equivalent(ua, ub), c.equal);
    }
}

// Element n is the n-th pair in key order; past the end the name is empty
// and the element null. A set by key with no value stores 0.
TEST_F(AnimationUnitDescriptions, StringToDoubleMapByIndexAndKey) {
    ASSERT_TRUE(StartEngine());
    MetaClassDescription* const description = Described("class Map<class String,double,struct std::less<class String> >");
    ASSERT_NE(description, nullptr);
    // The extra parentheses keep the comma between the template arguments from being taken as a
    // separator between the macro's arguments.
    EXPECT_EQ(description, (GetMetaClassDescription<Map<String, double>>()));

    Map<String, double> map;
    const String b("beta"), a("alpha");
    const double two = 2.0;
    // Both calls pass index 0 and still make two elements: when a key is given, the key decides
    // and not the index. "beta" goes in first on purpose, so that finding "alpha" at index 0 below
    // proves key order.
    map.SetElement(0, &b, &two, GetMetaClassDescription<double>());
    // The value is null, so the element must be created with 0.0 and not skipped; the count of 2
    // below depends on it.
    map.SetElement(0, &a, nullptr, GetMetaClassDescription<double>());
    ASSERT_EQ(map.GetNumElements(), 2);
    EXPECT_STREQ(map.GetElementName(0).c_str(), "alpha");
    EXPECT_EQ(*static_cast<double*>(map.GetElement(0)), 0.0);
    EXPECT_STREQ(map.GetElementName(1).c_str(), "beta");
    EXPECT_EQ(*static_cast<double*>(map.GetElement(1)), 2.0);
    // With two elements, index 2 is the first one past the end. It must give an empty name and a
    // null address, so callers have to test the address before they read through it.
    EXPECT_STREQ(map.GetElementName(2).c_str(), "");
    EXPECT_EQ(map.GetElement(2), nullptr);

    // Removing past the end changes nothing. Removing index 0 afterwards takes "alpha" away and
    // moves "beta" down to index 0, so indices found before a removal are no longer good after it.
    map.RemoveElement(5);
    EXPECT_EQ(map.GetNumElements(), 2);
    map.RemoveElement(0);
    ASSERT_EQ(map.GetNumElements(), 1);
    EXPECT_STREQ(map.GetElementName(0).c_str(), "beta");
}

// The eyes' copy has three values of its own, like the source's and owned
// by it; it follows the same agent through the same weak slot (one more
// count) and copies the limits. The eyes store nothing and add no control
// values.
TEST_F(AnimationUnitDescriptions, EyesCopyOwnsItsValuesAndSharesTheAgentSlot) {
    ASSERT_TRUE(StartEngine());
    const Ptr<Agent> agent = Agent::Create(String("Lookout"), nullptr);
    ASSERT_NE(agent.Get(), nullptr);

    auto* const source = static_cast<ProceduralEyes*>(GetMetaClassDescription<ProceduralEyes>()->New());
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->GetValueCount(), 3u);
    // The values set from here on differ from the defaults, so that finding them in the copy means
    // they were copied and not merely constructed again.
    source->mName = Symbol("eyes");
    source->mpSecondValue->SetName(Symbol("head"));
    source->mpThirdValue->mFixedWeight = 0.3f;
    source->mAgent = agent.Get();
    WeakPointerSlot* const slot = source->mAgent.GetSlot();
    ASSERT_NE(slot, nullptr);
    // Read after the source has taken hold of the agent, so the count already includes the source
    // and the copy may add exactly one.
    const uint32_t count = slot->count;
    source->mYawLimit = 0.5f;
    source->mPitchDownLimit = 0.25f;

    MetaClassDescription* const description = GetMetaClassDescription<ProceduralEyes>();
    EXPECT_STREQ(description->mpExt, "eyes");
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_Animation");
    void* const block = description->New();
    ASSERT_NE(block, nullptr);
    // The default object from New has to end before the copy is built in its memory, or the three
    // values it made for itself would be lost.
    description->Destroy(block);
    description->mpObjectOperations->mpCopyConstruct(block, source);
    auto* const copy = static_cast<ProceduralEyes*>(block);
    EXPECT_EQ(source->GetValueCount(), 3u) << "the source keeps its values";
    ASSERT_EQ(copy->GetValueCount(), 3u);
    const Procedural_Eyes_Value* const values[] = {copy->mpFirstValue, copy->mpSecondValue, copy->mpThirdValue};
    const Procedural_Eyes_Value* const sources[] = {source->mpFirstValue, source->mpSecondValue,
                                                    source->mpThirdValue};
    // For each place the copy must hold a different object from the source's, owned by the copy,
    // with the same name and the same ramp setting. A shared value would be released twice once
    // both animations are deleted.
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(values[i], nullptr);
        EXPECT_EQ(copy->GetValue(i), values[i]);
        EXPECT_NE(values[i], sources[i]);
        EXPECT_EQ(values[i]->mpOwner, copy);
        EXPECT_EQ(values[i]->GetName(), sources[i]->GetName());
        EXPECT_EQ(values[i]->mbRamped, sources[i]->mbRamped);
    }
    EXPECT_EQ(copy->mpThirdValue->mFixedWeight, 0.3f);
    EXPECT_EQ(copy->mName, Symbol("eyes"));
    EXPECT_EQ(copy->mLength, 1.0f);
    // The same slot, and not merely the same agent: both animations watch the agent through one
    // shared record, whose count tells how many holders there are.
    EXPECT_EQ(copy->mAgent.GetSlot(), slot);
    EXPECT_EQ(slot->count, count + 1);
    EXPECT_EQ(copy->mAgent.Get(), agent.Get());
    EXPECT_EQ(copy->mYawLimit, 0.5f);
    EXPECT_EQ(copy->mPitchDownLimit, 0.25f);
    EXPECT_EQ(copy->mThirdValueWeight, 0.1f);

    // Held as an animation, it is cast to its own kind.
    void* object = static_cast<Animation*>(copy);
    MetaClassDescription* concrete = nullptr;
    // The object goes in under its base type, with no hint of its real kind. The cast must find
    // the eyes' description and give back the address where the whole object begins, which is the
    // block that New returned.
    description->mpObjectOperations->mpCastToConcreteObject(&object, &concrete);
    EXPECT_EQ(concrete, description);
    EXPECT_EQ(object, block);

    // Writes nothing, reads nothing; binding succeeds without control values;
    // the length is the animation's.
    using namespace MetaStreamTest;
    EXPECT_TRUE(FirstSection(WriteObject(*copy)).empty());
    // The section holds four bytes that the eyes do not ask for. Reading must succeed without
    // using them and must leave the three values in place.
    ASSERT_EQ(ReadObject(MakeVersion5(ByteWriter().U32(0xFFFFFFFFu).bytes), *copy), eMetaOp_Succeed);
    EXPECT_EQ(copy->GetValueCount(), 3u);
    // Playback is requested with no data at all, which the operation has to accept, since there
    // are no control values to be handed over.
    EXPECT_EQ(PerformMetaOperationDefault(copy, description, nullptr, eMetaOpChorePlayback, nullptr),
              eMetaOp_Succeed);
    float length = 0.0f;
    // Starts from 0, so the 1.0 afterwards must have been written by the query; it is the mLength
    // that the copy took from the source.
    EXPECT_EQ(PerformMetaOperationDefault(copy, description, nullptr, eMetaOpChoreFloatQuery, &length),
              eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f);

    // Destroying the copy leaves the source's values whole.
    description->Delete(block);
    // Deleting the copy gives back its one hold on the slot, and the source's second value still
    // has its name. Only then is the source deleted, so that this can be looked at while it is
    // alive.
    EXPECT_EQ(slot->count, count);
    EXPECT_EQ(source->mpSecondValue->GetName(), Symbol("head"));
    description->Delete(source);
}

} // namespace
