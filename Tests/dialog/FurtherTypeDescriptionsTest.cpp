// The registered form of engine types described beside the dialog classes:
// names, extensions, flags, members in stream order, named values and the
// operations each type installs, checked against the registry.

#include <gtest/gtest.h>

#include "../metastream/MetaStreamFixture.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../support/HandleRegistryFixture.h"
#include "../support/StoredSymbol.h"
#include "../support/TypeDescriptionRows.h"

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/acting/ResourceGroups.h"
#include "GameEngine/animation/procedural/InverseKinematics.h"
#include "GameEngine/animation/procedural/ProceduralEyes.h"
#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/PathSegment.h"
#include "GameEngine/animation/values/SkeletonPoseValue.h"
#include "GameEngine/audio/FootstepBanks.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ClipResourceFilter.h"
#include "GameEngine/containers/StringFilter.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/LanguageLookupMap.h"
#include "GameEngine/dialog/legacy/DialogItemValues.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleEnums.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/FontTool.h"
#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3MaterialSwizzleParams.h"
#include "GameEngine/render/resources/K3MaterialTextureImport.h"
#include "GameEngine/scene/LogicGroup.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Rule.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Built on first use: asking for these builds every type named below.
MetaClassDescription* (*const kGetters[])() = {
    &GetMetaClassDescription<Chore::EnumExtentsMode>,
    &GetMetaClassDescription<EnumDepthOfFieldType>,
    &GetMetaClassDescription<EnumTextOrientationType>,
    &GetMetaClassDescription<DialogItemPlaybackModeValue>,
    &GetMetaClassDescription<EnumEmitterConstraintType>,
    &GetMetaClassDescription<EnumEmitterTriggerEnable>,
    &GetMetaClassDescription<EnumParticleSortMode>,
    &GetMetaClassDescription<EnumParticleGeometryType>,
    &GetMetaClassDescription<EnumParticleAffectorType>,
    &GetMetaClassDescription<EnumEmittersEnableType>,
    &GetMetaClassDescription<EnumEmitterSpawnShape>,
    &GetMetaClassDescription<EnumEmitterColorType>,
    &GetMetaClassDescription<EnumEmitterSpriteAnimationType>,
    &GetMetaClassDescription<FontTool::EnumLanguageSet>,
    &GetMetaClassDescription<Procedural_LookAt::EnumLookAtComputeStage>,
    &GetMetaClassDescription<NavCam::EnumMode>,
    &GetMetaClassDescription<HermiteCurvePathSegment>,
    &GetMetaClassDescription<Procedural_LookAt_Value>,
    &GetMetaClassDescription<K3MaterialTexture>,
    &GetMetaClassDescription<Font::FontCreateParam>,
    &GetMetaClassDescription<FilterArea>,
    &GetMetaClassDescription<SoundEventName<0>>,
    &GetMetaClassDescription<SoundEventName<2>>,
    &GetMetaClassDescription<K3MaterialData>,
    &GetMetaClassDescription<SoundAmbience::EventContext>,
    &GetMetaClassDescription<SoundAmbience::AmbienceDefinition>,
    &GetMetaClassDescription<ProceduralEyes>,
    &GetMetaClassDescription<SkeletonPoseValue>,
    &GetMetaClassDescription<SkeletonPoseValue::Sample>,
    &GetMetaClassDescription<ClipResourceFilter>,
    &GetMetaClassDescription<PerAgentClipResourceFilter>,
    &GetMetaClassDescription<Rule>,
    &GetMetaClassDescription<LogicGroup>,
    &GetMetaClassDescription<LogicGroup::LogicItem>,
    &GetMetaClassDescription<Procedural_LookAt>,
    &GetMetaClassDescription<InverseKinematics>,
    &GetMetaClassDescription<PhonemeTable>,
    &GetMetaClassDescription<CompressedPathBlockingValue>,
    &GetMetaClassDescription<SoundEventBankMap>,
    &GetMetaClassDescription<ResourceGroups>,
    &GetMetaClassDescription<StringFilter>,
    &GetMetaClassDescription<K3MaterialTextureImport>,
    &GetMetaClassDescription<K3MaterialNestedMaterial>,
    &GetMetaClassDescription<K3MaterialSwizzleParams>,
    &GetMetaClassDescription<LanguageLookupMap>,
    &GetMetaClassDescription<FootSteps::FootstepBank>,
    &GetMetaClassDescription<Footsteps2::FootstepBank>,
    &GetMetaClassDescription<DlgNodeExchange>,
    &GetMetaClassDescription<DlgLineCollection>,
    &GetMetaClassDescription<DlgNodeCriteria>,
    &GetMetaClassDescription<DCArray<DlgObjIDAndDlg>>,
    &GetMetaClassDescription<Map<DlgObjID, int, DlgObjIDLess>>,
};

// Looks a type up by its registered name. Every getter runs first, because a type can be found by
// name only once its description has been built; this lets a test run alone or in any order.
// Callers that use the result check it for null.
MetaClassDescription* Registered(const char* name) {
    // The getters run again on each call. Only the first run builds anything, so later ones just
    // return the existing descriptions.
    for (auto* const get : kGetters)
        get();
    return FindMetaClassDescriptionByStoredName(String(name));
}

using namespace TypeDescriptionRows;

// One expected enumeration: the registered name and its named values, each paired with its number.
struct WrapperRow {
    const char* name;
    Values values;   // by number
};

// Checks each enumeration wrapper through one shared helper, so a new enumeration needs a getter
// in kGetters and a row here, not a test of its own.
TEST(FurtherTypeDescriptions, EnumerationWrappersFollowOneScheme) {
    // Within a row the numbers rise by one without gaps, but the start differs: text orientations,
    // playback modes and look-at stages begin at 0, the other rows at 1. The names are the
    // registered text, which need not be the C++ spelling: DialogItemPlaybackModeValue is listed
    // as "DialogItem::EnumPlaybackMode".
    const WrapperRow rows[] = {
        {"Chore::EnumExtentsMode", {{"eLangRes", 1}, {"eSpillout", 2}}},
        {"EnumDepthOfFieldType", {{"eDepthOfFieldType_Default", 1}, {"eDepthOfFieldType_Brush", 2}}},
        {"EnumTextOrientationType", {{"Screen", 0}, {"WorldZ", 1}, {"WorldXYZ", 2}}},
        {"DialogItem::EnumPlaybackMode",
         {{"sequential_looping", 0}, {"sequential_repeat_final", 1}, {"sequential_die_off", 2},
          {"shuffle_repeat_all", 3}, {"shuffle_repeat_final", 4}, {"shuffle_die_off", 5},
          {"first_then_shuffle_repeat_remaining", 6}}},
        {"EnumEmitterConstraintType",
         {{"eEmitterConstraintType_None", 1}, {"eEmitterConstraintType_0Point", 2},
          {"eEmitterConstraintType_1Point", 3}, {"eEmitterConstraintType_2Point", 4}}},
        {"EnumEmitterTriggerEnable",
         {{"eEmitterTriggerEnable_None", 1}, {"eEmitterTriggerEnable_AgentVis", 2},
          {"eEmitterTriggerEnable_AgentVisInvert", 3}, {"eEmitterTriggerEnable_Default", 4}}},
        {"EnumParticleSortMode",
         {{"eParticleSortMode_None", 1}, {"eParticleSortMode_ByDistance", 2},
          {"eParticleSortMode_YoungestFirst", 3}, {"eParticleSortMode_OldestFirst", 4}}},
        {"EnumParticleGeometryType",
         {{"eParticleGeometry_Sprite", 1}, {"eParticleGeometry_Quad", 2}, {"eParticleGeometry_Streak", 3}}},
        {"EnumParticleAffectorType",
         {{"eParticleAffector_Force", 1}, {"eParticleAffector_Attractor", 2}, {"eParticleAffector_KillPlane", 3},
          {"eParticleAffector_KillBox", 4}, {"eParticleAffector_CollisionPlane", 5}}},
        {"EnumEmittersEnableType",
         {{"eEmittersEnableType_All", 1}, {"eEmittersEnableType_Random", 2}, {"eEmittersEnableType_Sequential", 3}}},
        {"EnumEmitterSpawnShape", {{"eEmitterSpawn_Box", 1}, {"eEmitterSpawn_Sphere", 2}, {"eEmitterSpawn_Cylinder", 3}}},
        {"EnumEmitterColorType",
         {{"eEmitterColorType_Constant", 1}, {"eEmitterColorType_Random_Lerp", 2},
          {"eEmitterColorType_Random_Discrete", 3}, {"eEmitterColorType_BurstLife_Lerp", 4}}},
        {"EnumEmitterSpriteAnimationType",
         {{"eEmitterSpriteAnimationType_Linear", 1}, {"eEmitterSpriteAnimationType_Random", 2}}},
        {"FontTool::EnumLanguageSet", {{"EFIGS", 1}, {"Russian", 2}, {"Chinese", 3}}},
        {"Procedural_LookAt::EnumLookAtComputeStage",
         {{"Idle Look At", 0}, {"Dialog Chore Look At", 1}, {"Final Look At", 2}}},
        {"NavCam::EnumMode",
         {{"eNone", 1}, {"eLookAt", 2}, {"eOrbit", 3}, {"eAnimation_Track", 4}, {"eAnimation_Time", 5},
          {"eAnimation_Pos_ProceduralLookAt", 6}, {"eScenePosition", 7}, {"eDynamicConversationCamera", 8}}},
    };
    // Called for its side effect, and the result is dropped. The rows below carry names rather
    // than getters, so the descriptions must exist before the first row is checked.
    Registered("EnumBase");
    for (const WrapperRow& row : rows)
        ExpectEnumWrapper(row.name, row.values);
}

// Compares each record's description with a row of expected values. Members are read and written
// in the listed order, so moving a row entry to make the test pass would accept a changed stream
// layout.
TEST(FurtherTypeDescriptions, RecordsListTheirMembersInStreamOrder) {
    // A row holds the registered name, the file extension or null, the type's flags, its members
    // as name, type name and flags, and the operation numbers. Base classes come before a type's
    // own members and carry flag 0x10. Names are literal: KeyframedValue<Transform> has a member
    // called "Baseclass_AnimatedValueInterface<T>", with the T unreplaced, while its type name is
    // spelled with Transform. Some rows, such as HandleLock<Animation> and
    // PhonemeTable::PhonemeEntry, have no getter of their own and are built along with the types
    // that use them.
    const TypeRow rows[] = {
        {"HermiteCurvePathSegment", nullptr, 0,
         {{"Baseclass_PathBase", "PathBase", 0x10}, {"mStart", "Vector3", 0}, {"mEnd", "Vector3", 0},
          {"mStartDir", "Vector3", 0}, {"mEndDir", "Vector3", 0}, {"mStartNodeId", "uint32", 0},
          {"mEndNodeId", "uint32", 0}},
         {74}},
        {"Procedural_LookAt_Value", nullptr, 0,
         {{"Baseclass_AnimatedValueInterface<Transform>", "AnimatedValueInterface<Transform>", 0x10}}, {74}},
        {"K3MaterialTexture", nullptr, 0,
         {{"mName", "Symbol", 0}, {"mTextureName", "Symbol", 0}, {"mTextureNameWithoutExtension", "Symbol", 0},
          {"mPropertyType", "int32", 0x40}, {"mTextureTypes", "BitSetBase<1>", 0}, {"mFirstParamIndex", "uint32", 0},
          {"mParamCount", "uint32", 0}, {"mTextureIndex", "int32", 0}, {"mNestedMaterialIndex", "int32", 0}},
         {}},
        {"Font::FontCreateParam", nullptr, 0,
         {{"faceName", "String", 0x20}, {"pointSize", "int32", 0}, {"weight", "int32", 0x20},
          {"outlineThickness", "int32", 0}, {"bUnfiltered", "bool", 0}, {"bSuperSampling", "bool", 0}},
         {}},
        {"FilterArea", nullptr, 0, {{"mText", "String", 0}}, {}},
        {"SoundEventName<0>", nullptr, 0, {{"Baseclass_SoundEventNameBase", "SoundEventNameBase", 0x10}}, {9}},
        {"SoundEventName<2>", nullptr, 0, {{"Baseclass_SoundEventNameBase", "SoundEventNameBase", 0x10}}, {9}},
        {"K3MaterialData", nullptr, 0x20,
         {{"mMaterialName", "Symbol", 0}, {"mRuntimePropertiesName", "Symbol", 0},
          {"mLegacyRenderTextureProperty", "Symbol", 0}, {"mLegacyBlendModeRuntimeProperty", "Symbol", 0},
          {"mRuntimeProperties", "DCArray<K3MaterialRuntimeProperty>", 0}, {"mFlags", "Flags", 0},
          {"mVersion", "int32", 0}},
         {74, 79}},
        {"SoundAmbience::EventContext", nullptr, 0,
         {{"mEventname", "SoundEventName<0>", 0}, {"mPlayChance", "float", 0},
          {"mSilentTimeRange", "TRange<float>", 0}, {"mPlayTimeRange", "TRange<float>", 0},
          {"mVolumeRangedB", "TRange<float>", 0}, {"mVolumeFadeTimeRange", "TRange<float>", 0}},
         {}},
        {"ProceduralEyes", "eyes", 0, {{"Baseclass_Animation", "Animation", 0x10}}, {2, 3, 11, 74}},
        {"SkeletonPoseValue::Sample", nullptr, 0,
         {{"mTime", "float", 0}, {"mRecipTimeToNextSample", "float", 0}, {"mValues", "DCArray<Transform>", 0},
          {"mTangents", "DCArray<int>", 0}},
         {}},
        {"ClipResourceFilter", nullptr, 0,
         {{"mResources", "Set<Symbol,less<Symbol>>", 0}, {"mbExclusiveMode", "bool", 0}}, {}},
        {"Rule", nullptr, 0x804,
         {{"mName", "String", 0x4}, {"mRuntimePropName", "String", 0}, {"mFlags", "Flags", 0},
          {"mConditions", "LogicGroup", 0}, {"mActions", "LogicGroup", 0}, {"mElse", "LogicGroup", 0},
          {"mAgentCategory", "String", 0}},
         {18, 19, 74, 75}},
        {"LogicGroup", nullptr, 0,
         {{"mOperator", "int32", 0}, {"mItems", "Map<String,LogicGroup::LogicItem,less<String>>", 0},
          {"mLogicGroups", "DCArray<LogicGroup>", 0}, {"mGroupOperator", "int32", 0}, {"mType", "int32", 0},
          {"mName", "String", 0}},
         {}},
        {"LogicGroup::LogicItem", nullptr, 0,
         {{"Baseclass_PropertySet", "PropertySet", 0x10}, {"mName", "String", 0},
          {"mKeyNegateList", "Map<Symbol,bool,less<Symbol>>", 0},
          {"mKeyComparisonList", "Map<Symbol,int,less<Symbol>>", 0},
          {"mKeyActionList", "Map<Symbol,int,less<Symbol>>", 0}},
         {}},
        {"Procedural_LookAt", "look", 0x100000,
         {{"mHostNode", "String", 0}, {"mTargetAgent", "String", 0}, {"mTargetNode", "String", 0},
          {"mTargetOffset", "Vector3", 0}, {"mbUsePrivateNode", "bool", 0}, {"mhXAxisChore", "AnimOrChore", 0},
          {"mhYAxisChore", "AnimOrChore", 0}, {"mbRotateHostNode", "bool", 0}, {"mLastLRAngle", "float", 0},
          {"mLastUDAngle", "float", 0}, {"mLastLRWeight", "float", 0}, {"mLastUDWeight", "float", 0},
          {"mLookAtComputeStage", "Procedural_LookAt::EnumLookAtComputeStage", 0}},
         {2, 3, 11}},
        {"InverseKinematics", "ik", 0,
         {{"Baseclass_InverseKinematicsBase", "InverseKinematicsBase", 0x10},
          {"mhTargetAnimation", "HandleLock<Animation>", 0}},
         {3, 11, 74}},
        {"HandleLock<Animation>", nullptr, 0x4, {}, {6, 9, 10, 15, 74}},
        {"PhonemeTable", "ptable", 0,
         {{"mName", "String", 0x20}, {"mContributionScaler", "float", 0},
          {"mAnimations", "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>", 0}},
         {13, 54}},   // its own 22 and 74 come with lip sync
        {"PhonemeTable::PhonemeEntry", nullptr, 0,
         {{"mAnimation", "AnimOrChore", 0}, {"mContributionScalar", "float", 0}, {"mTimeScalar", "float", 0}}, {}},
        {"SkeletonPoseValue", nullptr, 0,
         {{"Baseclass_AnimationValueInterfaceBase", "AnimationValueInterfaceBase", 0x10},
          {"mBones", "DCArray<SkeletonPoseValue::BoneEntry>", 0},
          {"mSamples", "DCArray<SkeletonPoseValue::Sample>", 0}},
         {}},
        {"CompressedPathBlockingValue", nullptr, 0,
         {{"Baseclass_KeyframedValue<Transform>", "KeyframedValue<Transform>", 0x10},
          {"mCompressedPathInfoKeys", "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>", 0},
          {"mAgentName", "Symbol", 0}},
         {}},
        {"KeyframedValue<Transform>", nullptr, 0,
         {{"Baseclass_AnimatedValueInterface<T>", "AnimatedValueInterface<Transform>", 0x10},
          {"Baseclass_KeyframedValueInterface", "KeyframedValueInterface", 0x10}, {"mMinVal", "Transform", 0},
          {"mMaxVal", "Transform", 0}, {"mSamples", "DCArray<KeyframedValue<Transform>::Sample>", 0}},
         {74}},
        {"KeyframedValue<Transform>::Sample", nullptr, 0,
         {{"mTime", "float", 0}, {"mbInterpolateToNextKey", "bool", 0x2000}, {"mTangentMode", "int32", 0x40},
          {"mValue", "Transform", 0}, {"mRecipTimeToNextSample", "float", 0x2021}},
         {}},
        {"Footsteps2::FootstepBank", nullptr, 0,
         {{"mEventName", "SoundEventName<0>", 0},
          {"mMaterialMap",
           "Map<SoundFootsteps::EnumMaterial,SoundEventName<0>,less<SoundFootsteps::EnumMaterial>>", 0}},
         {}},
        {"FootSteps::FootstepBank", nullptr, 0,
         {{"mSounds", "DCArray<Handle<SoundData>>", 0},
          {"mMaterialFootsteps",
           "Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,less<SoundFootsteps::EnumMaterial>>", 0}},
         {}},
        {"SoundAmbience::AmbienceDefinition", "ambience", 0,
         {{"mEvents", "DCArray<SoundAmbience::EventContext>", 0}}, {}},
        {"SoundEventBankMap", "soundeventbankmap", 0,
         {{"mBankMap", "Map<String,DCArray<String>,less<String>>", 0}, {"mbLoadAllBanksGlobally", "bool", 0}},
         {22}},
        {"ResourceGroups", nullptr, 0x20, {{"mGroups", "Map<String,float,less<String>>", 0}}, {4}},
        {"PerAgentClipResourceFilter", nullptr, 0,
         {{"mIncludedAgents", "Map<String,ClipResourceFilter,StringCompareCaseInsensitive>", 0},
          {"mExcludedAgents", "Set<String,StringCompareCaseInsensitive>", 0}, {"mbExclusiveMode", "bool", 0}},
         {6}},
        {"StringFilter", nullptr, 0, {{"mFilterStrings", "Set<String,less<String>>", 0}}, {}},
        {"K3MaterialTextureImport", nullptr, 0,
         {{"mImportType", "int32", 0x40}, {"mTextureName", "String", 0}, {"mImportPath", "String", 0},
          {"mSolidColor", "Color", 0}, {"mhTexture", "Handle<K3Texture>", 0}, {"mFlags", "Flags", 0},
          {"mScale", "float", 0}},
         {}},
        {"K3MaterialNestedMaterial", nullptr, 0, {{"mhMaterial", "Handle<PropertySet>", 0}}, {}},
        {"LanguageLookupMap::DlgIDSet", nullptr, 0,
         {{"mIDRange", "TRange<unsignedint>", 0}, {"mAdditionalIDs", "Set<unsignedint,less<unsignedint>>", 0},
          {"mhDlg", "Handle<Dlg>", 0}},
         {}},
        {"LanguageLookupMap", "llm", 0, {{"mIDSets", "DCArray<LanguageLookupMap::DlgIDSet>", 0}}, {}},
        {"K3MaterialSwizzleParams", nullptr, 0,
         {{"mSwizzle[0]", "EnumK3MaterialSwizzleType", 0}, {"mSwizzle[1]", "EnumK3MaterialSwizzleType", 0},
          {"mSwizzle[2]", "EnumK3MaterialSwizzleType", 0}, {"mSwizzle[3]", "EnumK3MaterialSwizzleType", 0}},
         {}},
    };
    // Builds all the descriptions before the rows are looked up by name; the type asked for does
    // not matter here.
    Registered("EnumBase");
    for (const TypeRow& row : rows)
        ExpectRow(row);
}

// Described containers: flag 0x100, the template's members and operations.
TEST(FurtherTypeDescriptions, ContainerInstancesCarryTheTemplateForm) {
    // Names are matched as registered text, so spacing and qualifiers count: the element type that
    // C++ code here calls DlgObjIDAndDlg appears with its DlgStructs:: prefix.
    const char* const arrays[] = {
        "DCArray<DlgNodeExchange::Entry>",
        "DCArray<DlgStructs::DlgObjIDAndDlg>",
        "DCArray<KeyframedValue<Transform>::Sample>",
        "DCArray<KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample>",
        "DCArray<Transform>",
        "DCArray<SkeletonPoseValue::BoneEntry>",
        "DCArray<SkeletonPoseValue::Sample>",
        "DCArray<K3MaterialRuntimeProperty>",
        "DCArray<K3MaterialTexture>",
        "DCArray<SoundAmbience::EventContext>",
        "DCArray<LogicGroup>",
        "DCArray<LanguageLookupMap::DlgIDSet>",
        "DCArray<Handle<SoundData>>",
    };
    // A map's name includes its comparison type, so two maps with equal key and value types but
    // different ordering are separate entries in the registry.
    const char* const maps[] = {
        "Map<DlgObjID,int,DlgObjIDLess>",
        "Map<int,DlgLine,less<int>>",
        "Map<Symbol,bool,less<Symbol>>",
        "Map<String,DCArray<String>,less<String>>",
        "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>",
        "Map<String,LogicGroup::LogicItem,less<String>>",
        "Map<String,ClipResourceFilter,StringCompareCaseInsensitive>",
        "Map<SoundFootsteps::EnumMaterial,SoundEventName<0>,less<SoundFootsteps::EnumMaterial>>",
        "Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,less<SoundFootsteps::EnumMaterial>>",
    };
    // The key type is written "unsignedint" because the registered name holds no space.
    const char* const sets[] = {
        "Set<int,less<int>>",
        "Set<unsignedint,less<unsignedint>>",
        "Set<String,StringCompareCaseInsensitive>",
    };
    // Kept so that each container's base member can be compared with this very description by
    // pointer, not just by name. It must exist before the checks start, or that comparison would
    // mean nothing.
    MetaClassDescription* const base = Registered("ContainerInterface");
    ASSERT_NE(base, nullptr);
    // Checks one container by name against a list of member names and a list of operation numbers.
    // A fatal assertion inside returns from this lambda only, so the loops below still go on to
    // the next name.
    const auto check = [&](const char* name, const std::vector<const char*>& members,
                           const std::vector<int32_t>& operations) {
        SCOPED_TRACE(name);
        const MetaClassDescription* const description = Registered(name);
        ASSERT_NE(description, nullptr);
        // Masks out the other flags, so a container may carry more than the container flag and
        // still pass.
        EXPECT_EQ(StoredFlags(*description) & MetaFlag_Container, uint32_t(MetaFlag_Container));
        // std::includes needs both ranges in ascending order, so the operation lists passed in
        // below must stay sorted. It tests for a subset: a container may install further
        // operations, but none of the listed ones may be absent.
        std::vector<int32_t> installed = Operations(*description);
        EXPECT_TRUE(std::includes(installed.begin(), installed.end(), operations.begin(), operations.end()));
        // Walks the linked member list in step with the expected names, so both the order and the
        // names have to agree.
        const MetaMemberDescription* member = description->mpFirstMember;
        for (const char* expected : members) {
            // Stops when the description has fewer members than expected, before the null pointer
            // would be followed.
            ASSERT_NE(member, nullptr);
            EXPECT_STREQ(member->mpName, expected);
            member = member->mpNextMember;
        }
        // After the last expected name the list must be at its end, so an extra member fails the
        // check.
        EXPECT_EQ(member, nullptr);
        // The first member can be followed without a null check here: each list passed in has at
        // least one name, and the loop has already asserted that a member stands behind it.
        EXPECT_EQ(description->mpFirstMember->mpMemberDesc, base);
        // The same base class flag that the record rows use for their Baseclass_ members.
        EXPECT_EQ(description->mpFirstMember->mFlags, 0x10u);
    };
    // Arrays describe their size and capacity after the base member, which maps and sets do not.
    for (const char* name : arrays)
        check(name, {"Baseclass_ContainerInterface", "mSize", "mCapacity"}, {9, 10, 15, 23, 54, 74, 75});
    // Maps have just the base member. They share operation 15 with the arrays but are not required
    // to have 10, 23 or 54.
    for (const char* name : maps)
        check(name, {"Baseclass_ContainerInterface"}, {9, 15, 74, 75});
    // Sets need the shortest list: the operations of the maps without 15.
    for (const char* name : sets)
        check(name, {"Baseclass_ContainerInterface"}, {9, 74, 75});
}

// Sample tangent modes list their values head first in this order.
TEST(FurtherTypeDescriptions, SampleTangentModesKeepTheirListOrder) {
    // The numbers run downwards from 4 to 0, the reverse of the enumeration tables above. Sorting
    // this table by number would break the comparison with the stored list.
    const Values expected = {{"eTangentFlat", 4}, {"eTangentSmooth", 3}, {"eTangentKnot", 2},
                             {"eTangentStepped", 1}, {"eTangentUnknown", 0}};
    // A list of names, so another sample type with the same tangent modes can be added without
    // repeating the checks.
    for (const char* name : {"KeyframedValue<Transform>::Sample"}) {
        SCOPED_TRACE(name);
        const MetaClassDescription* const description = Registered(name);
        ASSERT_NE(description, nullptr);
        // The named values hang on the member and not on a type of their own: mTangentMode is
        // described as a plain int32 in the record rows, so the member has to be found first.
        const MetaMemberDescription* const mode = description->FindMember("mTangentMode");
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(NamedValues(*mode), expected);
    }
}

// Value names with spaces match only as written.
TEST(FurtherTypeDescriptions, LookAtStagesConvertFromTheirSpacedNames) {
    MetaClassDescription* const description = GetMetaClassDescription<Procedural_LookAt::EnumLookAtComputeStage>();
    // The third case is "Final Look At" with its spaces removed, which must be refused rather than
    // matched loosely. Its value is a filler, because the number is compared only for texts that
    // convert.
    const struct {
        const char* text;
        bool converts;
        int32_t value;
    } cases[] = {{"Final Look At", true, 2}, {"Idle Look At", true, 0}, {"FinalLookAt", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Procedural_LookAt::EnumLookAtComputeStage stage;
        // No stage has the number -7, so a conversion that reports success without storing a value
        // is caught, including for "Idle Look At", whose number is 0.
        stage.mVal = -7;
        String text(c.text);
        const int32_t result = PerformMetaOperation(&stage, description, nullptr, eMetaOpFromString,
                                                    MetaOperationNotHandled, &text);
        // Compares success with expectation as two booleans, so one line covers both the texts
        // that convert and the one that does not.
        EXPECT_EQ(result == eMetaOp_Succeed, c.converts);
        if (c.converts)
            EXPECT_EQ(stage.mVal, c.value);
    }
}

// A clip filter is stored as its set of names (a block: the count, then each
// name's Symbol) and its mode as one character. A new filter is exclusive
// until a stream or a caller says otherwise.
class ClipFilterStored : public MetaStreamTest::MetaStreamFixture {};

// Covers the three ways the mode is set: by construction, from a stream, and by direct assignment.
// In exclusive mode the set names what is refused; otherwise it names what is let through.
TEST_F(ClipFilterStored, ModeIsExclusiveUntilAStreamOrACallerSaysOtherwise) {
    using namespace MetaStreamTest;
    // The set is empty and the mode exclusive, so nothing is refused and any name is accepted.
    ClipResourceFilter fresh;
    EXPECT_TRUE(fresh.mbExclusiveMode);
    EXPECT_TRUE(fresh.Accepts(Symbol("wave.anm")));

    // Builds the expected bytes by hand: a 32-bit count of 1 and the 64-bit symbol, wrapped
    // together as a block, then the mode. The mode is the character '1' or '0', not a byte of
    // value 1 or 0, and it lies outside the block.
    const auto stored = [](bool bExclusive) {
        const Bytes names = ByteWriter().U32(1).U64(StoredSymbol("wave.anm")).bytes;
        return ByteWriter().Append(Blocked(names)).U8(bExclusive ? '1' : '0').bytes;
    };
    // Both modes are read, so the result cannot come from the constructor's default alone: reading
    // '0' has to turn the exclusive mode off.
    for (const bool bExclusive : {false, true}) {
        SCOPED_TRACE(bExclusive);
        ClipResourceFilter read;
        // On failure the console text is added to the message, which shows what was printed while
        // reading.
        ASSERT_EQ(ReadObject(MakeVersion5(stored(bExclusive)), read), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(read.mbExclusiveMode, bExclusive);
        // With "wave.anm" in the set, exclusive mode refuses it and accepts "nod.anm"; the other
        // mode does the opposite. The two names together show that the mode inverts the test and
        // that the set was really read.
        EXPECT_EQ(read.Accepts(Symbol("wave.anm")), !bExclusive);
        EXPECT_EQ(read.Accepts(Symbol("nod.anm")), bExclusive);
        // Writing the object back must give the same bytes, so reading and writing agree on the
        // count, the symbol and the mode character.
        EXPECT_EQ(FirstSection(WriteObject(read)), stored(bExclusive));
    }

    // An empty set outside exclusive mode lets nothing through, the reverse of the fresh filter
    // above, though both sets are empty.
    ClipResourceFilter told;
    told.mbExclusiveMode = false;
    EXPECT_FALSE(told.Accepts(Symbol("wave.anm")));
}

// Object operations as the registry calls them: what New and Construct
// give, what CopyConstruct carries over from a filled object, and the
// release of everything by Delete and Destroy (the leak checker watches).
class FurtherTypeObjects : public HandleRegistryFixture {};

// One row of the object test: how to reach a type's description and three callbacks that know the
// real type. The loop handles objects as void pointers, so the table can mix unrelated types. The
// callbacks are plain function pointers, so the lambdas given for them cannot capture anything.
struct ObjectCase {
    // Shown in the failure trace, so a failed expectation inside a callback can be tied to its
    // type.
    const char* name;
    MetaClassDescription* (*describe)();
    // Runs twice for each type, on an object from New and on one from Construct, so both must give
    // the same starting state.
    void (*expectNew)(const void* object);
    // Should change every member that expectCopy looks at. A member left at its default would pass
    // even if the copy had skipped it.
    void (*fill)(void* object);
    // Runs after the source object has been deleted, so it may look at the copy alone.
    void (*expectCopy)(const void* copy);
};

// An unchecked cast: the pointer must really lead to a T. In the table below, the type named here
// therefore has to match the one in the row's description getter.
template <class T>
const T& As(const void* object) {
    return *static_cast<const T*>(object);
}

// Chosen when the pointer is not const, which is the case in the fill callbacks; the expectations
// receive const pointers and get the const overload above.
template <class T>
T& As(void* object) {
    return *static_cast<T*>(object);
}

// At namespace scope because the captureless callbacks cannot reach local variables, and both fill
// and expectCopy need the same names.
const Symbol kSoundA("step_a.wav");
const Symbol kSoundB("step_b.wav");

// Takes each type through its whole life by way of its description: New, Construct, Destroy,
// CopyConstruct and Delete. Each row supplies the type's own checks, and the loop at the end fixes
// the order in which they run.
TEST_F(FurtherTypeObjects, NewCopyAndReleaseGoThroughTheRegistry) {
    using Item = LogicGroup::LogicItem;
    using Material = SoundFootsteps::EnumMaterial;
    // The callbacks return void, as gtest's ASSERT macros require. A fatal failure in one leaves
    // that callback only, and the loop then carries on with the same object.
    const ObjectCase cases[] = {
        {"ClipResourceFilter", &GetMetaClassDescription<ClipResourceFilter>,
         [](const void* object) {
             // The same default as a filter made directly in C++, so New and Construct must run
             // the real constructor and not just clear the memory.
             const auto& filter = As<ClipResourceFilter>(object);
             EXPECT_TRUE(filter.mbExclusiveMode);
             EXPECT_TRUE(filter.mResources.empty());
         },
         [](void* object) {
             auto& filter = As<ClipResourceFilter>(object);
             filter.mResources.insert(Symbol("wave.anm"));
             // Turned away from the default of true, so the copy has to carry it over.
             filter.mbExclusiveMode = false;
         },
         [](const void* object) {
             const auto& filter = As<ClipResourceFilter>(object);
             EXPECT_FALSE(filter.mbExclusiveMode);
             EXPECT_EQ(filter.mResources, (Set<Symbol>{Symbol("wave.anm")}));
         }},
        {"LogicGroup::LogicItem", &GetMetaClassDescription<Item>,
         [](const void* object) {
             // The const is cast away for calls made on a mutable item; the object itself was not
             // created const.
             auto& item = const_cast<Item&>(As<Item>(object));
             // The constructor sets this property flag on the item, and the copy check asks for it
             // again, so copying must preserve it too.
             EXPECT_TRUE(item.HasFlags(LogicGroup::kItemPropertyFlag));
             EXPECT_EQ(item.GetNumKeys(true), 0);
             EXPECT_TRUE(item.mName.empty());
             EXPECT_TRUE(item.mKeyNegateList.empty());
             EXPECT_TRUE(item.mKeyComparisonList.empty());
             EXPECT_TRUE(item.mKeyActionList.empty());
         },
         [](void* object) {
             auto& item = As<Item>(object);
             // An item is a property set with further members, so a key is stored in the base part
             // as well. A copy that handled just the item's own lists would lose it.
             ASSERT_TRUE(item.SetKeyValue<int32_t>(Symbol("tide"), 3));
             item.mName = "harbour";
             // The three lists are keyed by the same symbol as the property, each holding one
             // aspect of it: negation, comparison and action.
             item.mKeyNegateList[Symbol("tide")] = true;
             item.mKeyComparisonList[Symbol("tide")] = LogicGroup::eCompare_Greater;
             item.mKeyActionList[Symbol("tide")] = LogicGroup::eAction_Add;
         },
         [](const void* object) {
             // Looking up a map entry with operator[] needs a mutable item, which is why the const
             // is cast away here as well.
             auto& item = const_cast<Item&>(As<Item>(object));
             EXPECT_TRUE(item.HasFlags(LogicGroup::kItemPropertyFlag));
             // Starts at 0, so the 3 checked below must have come from the copied property.
             int32_t tide = 0;
             EXPECT_TRUE(item.GetKeyValue<int32_t>(Symbol("tide"), tide));
             EXPECT_EQ(tide, 3);
             EXPECT_EQ(item.mName, String("harbour"));
             EXPECT_EQ(item.mKeyNegateList.size(), 1u);
             EXPECT_EQ(item.mKeyComparisonList[Symbol("tide")], LogicGroup::eCompare_Greater);
             EXPECT_EQ(item.mKeyActionList[Symbol("tide")], LogicGroup::eAction_Add);
         }},
        {"LogicGroup", &GetMetaClassDescription<LogicGroup>,
         [](const void* object) {
             const auto& group = As<LogicGroup>(object);
             // A new group does not start zeroed: both operators and the type are 1, and the name
             // is the text "0", not an empty string.
             EXPECT_EQ(group.mOperator, 1);
             EXPECT_EQ(group.mGroupOperator, 1);
             EXPECT_EQ(group.mType, 1);
             EXPECT_EQ(group.mName, String("0"));
             EXPECT_TRUE(group.mItems.empty());
             EXPECT_EQ(group.mLogicGroups.GetSize(), 0);
         },
         [](void* object) {
             auto& group = As<LogicGroup>(object);
             group.mOperator = LogicGroup::eOperator_Any;
             group.mGroupOperator = LogicGroup::eOperator_Any;
             group.mType = LogicGroup::eType_Actions;
             group.mName = "gate";
             // Indexing the map creates the item, and its own name is set to match the key.
             group.mItems[String("lamp")].mName = "lamp";
             // Adds a group inside the group, with an item of its own, so the copy has to go down
             // a level and not stop at the outer members.
             LogicGroup* const nested = group.mLogicGroups.AddElement();
             nested->mName = "inner";
             nested->mItems[String("tide")].mName = "tide";
         },
         [](const void* object) {
             const auto& group = As<LogicGroup>(object);
             EXPECT_EQ(group.mOperator, LogicGroup::eOperator_Any);
             EXPECT_EQ(group.mGroupOperator, LogicGroup::eOperator_Any);
             EXPECT_EQ(group.mType, LogicGroup::eType_Actions);
             EXPECT_EQ(group.mName, String("gate"));
             ASSERT_EQ(group.mItems.size(), 1u);
             EXPECT_EQ(group.mItems.begin()->second.mName, String("lamp"));
             ASSERT_EQ(group.mLogicGroups.GetSize(), 1);
             EXPECT_EQ(group.mLogicGroups[0].mName, String("inner"));
             // The nested item is reached through the copied array after the source is gone, which
             // shows that the inner group owns its own map.
             ASSERT_EQ(group.mLogicGroups[0].mItems.size(), 1u);
             EXPECT_EQ(group.mLogicGroups[0].mItems.begin()->second.mName, String("tide"));
         }},
        {"LanguageLookupMap", &GetMetaClassDescription<LanguageLookupMap>,
         [](const void* object) { EXPECT_EQ(As<LanguageLookupMap>(object).mIDSets.GetSize(), 0); },
         [](void* object) {
             auto& map = As<LanguageLookupMap>(object);
             // Gives two sets: range 10 to 19 with the extra id 110, and range 40 to 49 with the
             // extra id 140. Two elements show that copying goes past the first.
             for (uint32_t first : {10u, 40u}) {
                 // The pointer is used only until the next AddElement, since growing the array may
                 // move its elements.
                 LanguageLookupMap::DlgIDSet* const set = map.mIDSets.AddElement();
                 set->mIDRange = {first, first + 9};
                 set->mAdditionalIDs.insert(first + 100);
                 set->mhDlg = Handle<Dlg>(Symbol("harbour.dlog"));
             }
         },
         [](const void* object) {
             const auto& map = As<LanguageLookupMap>(object);
             ASSERT_EQ(map.mIDSets.GetSize(), 2);
             // The range and extra id are checked on the second set and the dialog handle on the
             // first, so both elements are looked at.
             EXPECT_EQ(map.mIDSets[1].mIDRange.min, 40u);
             EXPECT_EQ(map.mIDSets[1].mIDRange.max, 49u);
             EXPECT_EQ(map.mIDSets[1].mAdditionalIDs, (Set<uint32_t>{140u}));
             // Compares the handle by object name, so the check does not depend on a dialog being
             // loaded.
             EXPECT_EQ(map.mIDSets[0].mhDlg.GetObjectName(), Symbol("harbour.dlog"));
         }},
        {"PhonemeTable", &GetMetaClassDescription<PhonemeTable>, [](const void*) {},
         [](void* object) {
             auto& table = As<PhonemeTable>(object);
             table.mName = "keeper";
             table.mContributionScaler = 0.5f;
             // The row's check for new objects is empty, so nothing is assumed about a new table's
             // entries. Clearing them first makes the count of one in the copy check hold whatever
             // the table started with.
             table.mAnimations.clear();
             // Indexing creates the entry, and only its time scalar is changed; that value is what
             // tells the copied entry from a new one.
             table.mAnimations[Symbol("AI")].mTimeScalar = 2.0f;
         },
         [](const void* object) {
             const auto& table = As<PhonemeTable>(object);
             EXPECT_EQ(table.mName, String("keeper"));
             EXPECT_EQ(table.mContributionScaler, 0.5f);
             ASSERT_EQ(table.mAnimations.size(), 1u);
             EXPECT_EQ(table.mAnimations.begin()->first, Symbol("AI"));
             EXPECT_EQ(table.mAnimations.begin()->second.mTimeScalar, 2.0f);
         }},
        {"Footsteps2::FootstepBank", &GetMetaClassDescription<Footsteps2::FootstepBank>,
         [](const void* object) {
             const auto& bank = As<Footsteps2::FootstepBank>(object);
             // Compared with a default-built event name, so the test does not spell out what an
             // empty name holds.
             EXPECT_EQ(bank.mEventName, SoundEventName<0>());
             EXPECT_TRUE(bank.mMaterialMap.empty());
         },
         [](void* object) {
             auto& bank = As<Footsteps2::FootstepBank>(object);
             bank.mEventName = SoundEventName<0>(kSoundA);
             Material wood;
             // The number has no special meaning to the test. It is a key that the copy must
             // reproduce, together with the event name stored under it.
             wood.mVal = 7;
             bank.mMaterialMap[wood] = SoundEventName<0>(kSoundB);
         },
         [](const void* object) {
             const auto& bank = As<Footsteps2::FootstepBank>(object);
             EXPECT_EQ(bank.mEventName, SoundEventName<0>(kSoundA));
             ASSERT_EQ(bank.mMaterialMap.size(), 1u);
             EXPECT_EQ(bank.mMaterialMap.begin()->first.mVal, 7);
             EXPECT_EQ(bank.mMaterialMap.begin()->second, SoundEventName<0>(kSoundB));
         }},
        {"FootSteps::FootstepBank", &GetMetaClassDescription<FootSteps::FootstepBank>,
         [](const void* object) {
             const auto& bank = As<FootSteps::FootstepBank>(object);
             EXPECT_EQ(bank.mSounds.GetSize(), 0);
             EXPECT_TRUE(bank.mMaterialFootsteps.empty());
             // mLastPick and mNextSound are not among the type's described members, which are
             // mSounds and mMaterialFootsteps. They still need a defined starting state.
             EXPECT_EQ(bank.mLastPick, 0);
             EXPECT_TRUE(bank.mNextSound.empty());
         },
         [](void* object) {
             auto& bank = As<FootSteps::FootstepBank>(object);
             *bank.mSounds.AddElement() = Handle<SoundData>(kSoundA);
             Material stone;
             stone.mVal = 3;
             *bank.mMaterialFootsteps[stone].AddElement() = Handle<SoundData>(kSoundB);
             // Fills the two members outside the description as well. A copy made by walking the
             // described members would miss them, so the copy checks below hold CopyConstruct to
             // the whole object.
             bank.mLastPick = 5;
             bank.mNextSound[stone] = 2;
         },
         [](const void* object) {
             const auto& bank = As<FootSteps::FootstepBank>(object);
             ASSERT_EQ(bank.mSounds.GetSize(), 1);
             EXPECT_EQ(bank.mSounds[0].GetObjectName(), kSoundA);
             ASSERT_EQ(bank.mMaterialFootsteps.size(), 1u);
             // Asserted before the element is read, because indexing an empty array would go out
             // of bounds.
             ASSERT_EQ(bank.mMaterialFootsteps.begin()->second.GetSize(), 1);
             EXPECT_EQ(bank.mMaterialFootsteps.begin()->second[0].GetObjectName(), kSoundB);
             EXPECT_EQ(bank.mLastPick, 5);
             ASSERT_EQ(bank.mNextSound.size(), 1u);
             EXPECT_EQ(bank.mNextSound.begin()->first.mVal, 3);
             EXPECT_EQ(bank.mNextSound.begin()->second, 2);
         }},
    };
    // The order within a pass matters: each object built in the storage is destroyed before the
    // next one is built there, and the source is deleted before its copy is checked.
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        MetaClassDescription* const description = c.describe();
        // Without the operations table none of the calls below could be made, so a type lacking it
        // ends the test here.
        ASSERT_NE(description->mpObjectOperations, nullptr);
        void* const made = description->New();
        ASSERT_NE(made, nullptr);
        c.expectNew(made);

        // Raw bytes with 16 to spare, so an aligned start can be chosen inside them. The pointer
        // frees the bytes but knows nothing of the object in them, so Destroy has to be called by
        // hand.
        const std::unique_ptr<std::byte[]> storage(new std::byte[description->mClassSize + 16]);
        // Rounds the address up to a multiple of 16. An address ending in 0x08 becomes 0x17 after
        // adding 15, and clearing the low four bits gives 0x10. At most 15 bytes are skipped, so
        // the object still fits in the storage.
        void* const place = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.get()) + 15) & ~uintptr_t(15));
        // Construct builds in the given memory and returns that same address.
        ASSERT_EQ(description->Construct(place), place);
        c.expectNew(place);
        // Ends the first object's life before CopyConstruct builds another in the same place;
        // otherwise whatever it owned would leak.
        description->Destroy(place);

        // Filled only now, after expectNew has seen the object in its starting state.
        c.fill(made);
        description->CopyConstruct(place, made);
        // Deleting the source before the copy is checked shows that the copy is deep. If the two
        // shared an array or map, the checks below would read freed memory, and the final Destroy
        // would release it a second time.
        description->Delete(made);
        c.expectCopy(place);
        // The copy must be destroyed before the storage goes out of scope at the end of the pass.
        description->Destroy(place);
    }
}

} // namespace
