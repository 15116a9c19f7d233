// The descriptions the animation unit registers at start-up: enumerations
// read and written by their names, the stream forms of its small records,
// and the object operations every described type answers.

#include "EngineTestSupport.h"

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/acting/AutoActStatus.h"
#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/PathSegment.h"
#include "GameEngine/animation/values/TangentModes.h"
#include "GameEngine/containers/BitSetBase.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/resources/DateStamp.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>
#include <string>

namespace {

class AnimationUnitDescriptions : public EngineTest::EngineFixture {};

MetaClassDescription* Described(const char* storedName) {
    return FindMetaClassDescriptionByStoredName(String(storedName));
}

int32_t* ValueOf(void* object, const MetaClassDescription* description) {
    return reinterpret_cast<int32_t*>(static_cast<char*>(object) + description->mpFirstMember->mOffset);
}

int32_t FromText(void* object, MetaClassDescription* description, const std::string& text) {
    String source(text.c_str());
    return PerformMetaOperation(object, description, nullptr, eMetaOpFromString, &MetaOperation_FromStringDefault,
                                &source);
}

// Every name of every enumeration the unit describes: from its text to its
// value and back, and the text with its letter case changed fails.
TEST_F(AnimationUnitDescriptions, EveryEnumeratorRoundTripsThroughItsName) {
    ASSERT_TRUE(StartEngine());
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
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        MetaClassDescription* const description = Described(c.type);
        ASSERT_NE(description, nullptr);
        ASSERT_NE(description->mpFirstMember, nullptr);
        EXPECT_EQ(description->mpFirstMember->mFlags & MemberFlag_EnumIntType, uint32_t(MemberFlag_EnumIntType));
        void* const object = description->New();
        ASSERT_NE(object, nullptr);
        *ValueOf(object, description) = 99;
        EXPECT_EQ(FromText(object, description, c.name), eMetaOp_Succeed);
        EXPECT_EQ(*ValueOf(object, description), c.value);

        String back;
        EXPECT_EQ(PerformMetaOperationDefault(object, description, nullptr, eMetaOpToString, &back),
                  eMetaOp_Succeed);
        EXPECT_STREQ(back.c_str(), c.name);

        std::string otherCase = c.name;
        for (char& letter : otherCase)
            letter = char(std::islower(static_cast<unsigned char>(letter)) ? std::toupper(letter) : std::tolower(letter));
        *ValueOf(object, description) = 99;
        EXPECT_NE(FromText(object, description, otherCase), eMetaOp_Succeed);
        EXPECT_EQ(*ValueOf(object, description), 99);

        // An int32 converts into any of them as its number.
        int32_t two = 2;
        MetaConvertFromRecord convert = {};
        convert.mpFromObject = &two;
        convert.mpFromObjDescription = GetMetaClassDescription<int32_t>();
        EXPECT_EQ(PerformMetaOperation(object, description, nullptr, eMetaOpConvertFrom, &MetaOperation_ConvertFrom,
                                       &convert),
                  eMetaOp_Succeed);
        EXPECT_EQ(*ValueOf(object, description), 2);
        description->Delete(object);
    }

    // A value without a name has no text.
    MetaClassDescription* const lightModel = Described("class EnumK3MaterialLightModelType");
    int32_t seven[4] = {7, 0, 0, 0};
    String unchanged("kept");
    EXPECT_NE(PerformMetaOperationDefault(seven, lightModel, nullptr, eMetaOpToString, &unchanged),
              eMetaOp_Succeed);
    EXPECT_STREQ(unchanged.c_str(), "kept");

    // The light type reads its own texts: "Gobo shadows" is 5, while the
    // enumerator 3 is named "Directional shadows".
    LightType light;
    String gobo("Gobo shadows");
    EXPECT_EQ(PerformMetaOperation(&light, GetMetaClassDescription<LightType>(), nullptr, eMetaOpFromString,
                                   &MetaOperation_FromStringDefault, &gobo),
              eMetaOp_Succeed);
    EXPECT_EQ(light.mLightType, 5);
    const MetaMemberDescription* const lightMember = GetMetaClassDescription<LightType>()->mpFirstMember;
    const char* threeName = nullptr;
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
    EXPECT_EQ(FirstSection(WriteObject(rect)), ByteWriter().I32(1).I32(3).I32(2).I32(4).bytes);
    EXPECT_NE(GetMetaClassDescription<Rect>()->mFlags & MetaFlag_NoBlock, 0u);
    Rect readRect;
    ASSERT_EQ(ReadObject(MakeVersion5(ByteWriter().I32(5).I32(7).I32(6).I32(8).bytes), readRect), eMetaOp_Succeed);
    EXPECT_EQ(readRect.left, 5);
    EXPECT_EQ(readRect.right, 7);
    EXPECT_EQ(readRect.top, 6);
    EXPECT_EQ(readRect.bottom, 8);

    // Five words, twenty bytes.
    BitSetBase<5> bits;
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
    EXPECT_EQ(FirstSection(WriteObject(settings)), ByteWriter().F32(0.5f).I32(7).bytes);
    IdleTransitionSettings readSettings;
    ASSERT_EQ(ReadObject(MakeVersion5(ByteWriter().F32(2.0f).I32(7).bytes), readSettings), eMetaOp_Succeed);
    EXPECT_EQ(readSettings.mTransitionTime, 2.0f);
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
    const Bytes stampBytes = ByteWriter().U8(1).U8(2).U8(3).U8(4).U8(5).U8(126).U8(6).U16(300).U8(1).bytes;
    EXPECT_EQ(FirstSection(WriteObject(stamp)), stampBytes);
    DateStamp readStamp;
    ASSERT_EQ(ReadObject(MakeVersion5(stampBytes), readStamp), eMetaOp_Succeed);
    EXPECT_EQ(readStamp, stamp);

    TRange<uint32_t> range{5, 0xFFFFFFF0u};
    EXPECT_EQ(FirstSection(WriteObject(range)), ByteWriter().U32(5).U32(0xFFFFFFF0u).bytes);
    EXPECT_EQ(GetMetaClassDescription<TRange<uint32_t>>()->mFlags & (MetaFlag_NoBlock | MetaFlag_BasicType),
              uint32_t(MetaFlag_NoBlock | MetaFlag_BasicType));

    // A phoneme key: its Symbol, then the four floats.
    StoredSymbols symbols;
    ByteWriter key;
    symbols.Write(key, "AA").F32(0.1f).F32(0.2f).F32(0.3f).F32(0.75f);
    PhonemeKey readKey;
    ASSERT_EQ(ReadObject(symbols.File(key.bytes), readKey), eMetaOp_Succeed);
    EXPECT_EQ(readKey.mPhoneme, Symbol("AA"));
    EXPECT_EQ(readKey.mFadeInTime, 0.1f);
    EXPECT_EQ(readKey.mHoldTime, 0.2f);
    EXPECT_EQ(readKey.mFadeOutTime, 0.3f);
    EXPECT_EQ(readKey.mTargetContribution, 0.75f);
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
        EXPECT_TRUE(found->IsInitialized());
    }
    EXPECT_EQ(Described("class Matrix4"), GetMetaClassDescription<Matrix4>());
    EXPECT_NE(GetMetaClassDescription<PathBase>()->mFlags & 0x100000u, 0u);

    // Fewer words: the rest is cleared; more: the first ones are taken.
    BitSetBase<2> two;
    two.mWords[0] = 11;
    two.mWords[1] = 22;
    BitSetBase<9> nine;
    for (uint32_t i = 0; i < 9; ++i)
        nine.mWords[i] = 100 + i;
    BitSetBase<4> four;
    for (uint32_t& word : four.mWords)
        word = 0xFFFFFFFFu;
    MetaConvertFromRecord fromTwo = {&two, GetMetaClassDescription<BitSetBase<2>>()};
    ASSERT_EQ(PerformMetaOperationDefault(&four, GetMetaClassDescription<BitSetBase<4>>(), nullptr, eMetaOpConvertFrom,
                                          &fromTwo),
              eMetaOp_Succeed);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(four.mWords), std::end(four.mWords)),
              (std::vector<uint32_t>{11, 22, 0, 0}));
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
    const char* const types[] = {
        "class EnumeTangentModes",
        "class Procedural_LookAt::EnumLookAtComputeStage",
        "struct Procedural_LookAt::Constraint",
        "class DCArray<struct Procedural_LookAt::Constraint>",
        "class Procedural_LookAt",
        "class Procedural_LookAt_Value",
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
        if (ops->mpConstruct)
            EXPECT_EQ(ops->mpConstruct(nullptr), nullptr);
        if (ops->mpCopyConstruct)
            ops->mpCopyConstruct(nullptr, made);
        if (ops->mpDelete)
            ops->mpDelete(nullptr);
        if (ops->mpCastToConcreteObject) {
            void* object = made;
            MetaClassDescription* concrete = nullptr;
            ops->mpCastToConcreteObject(&object, &concrete);
            EXPECT_EQ(object, made);
            EXPECT_EQ(concrete, description);
        }
        // A copy in a block of its own, destroyed in place.
        ASSERT_NE(ops->mpCopyConstruct, nullptr);
        ASSERT_NE(ops->mpDestroy, nullptr);
        std::vector<std::max_align_t> block(description->mClassSize / sizeof(std::max_align_t) + 1);
        ops->mpCopyConstruct(block.data(), made);
        ops->mpDestroy(block.data());
        ops->mpDelete(made);
    }
}

// What Construct leaves in a block that held other bytes.
TEST_F(AnimationUnitDescriptions, ConstructSetsEachTypesDefault) {
    ASSERT_TRUE(StartEngine());
    using Check = std::function<void(const void*)>;
    const struct {
        MetaClassDescription* type;
        Check check;
    } cases[] = {
        {GetMetaClassDescription<EnumeTangentModes>(),
         [](const void* o) { EXPECT_EQ(static_cast<const EnumeTangentModes*>(o)->mVal, 0); }},
        {GetMetaClassDescription<Matrix4>(),
         [](const void* o) {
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
        std::memset(block.data(), 0xAB, block.size() * sizeof(std::max_align_t));
        ASSERT_EQ(c.type->mpObjectOperations->mpConstruct(block.data()), block.data());
        c.check(block.data());
        c.type->mpObjectOperations->mpDestroy(block.data());
    }
}

} // namespace
