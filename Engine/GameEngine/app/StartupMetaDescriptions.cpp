/*
 * Asks for the meta class description of a long list of types at start-up, so that stored data and
 * file extensions can name them before other code happens to use them. The types stand in two
 * constant tables of getter functions, and each table is walked front to back by one of the two
 * public functions. One function describes the property values and the value records, handles and
 * containers built on them; the other describes the agent types, the main batch and the value
 * template rows. Neither function calls the other, so a start-up that wants the whole set has to
 * call both.
 */
#include "GameEngine/app/StartupMetaDescriptions.h"

#include "GameEngine/app/MovieCaptureInfo.h"
#include "GameEngine/app/ValueTemplateInstances.h"

#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/StyleGuideMapper.h"
#include "GameEngine/containers/AutoActStatus.h"
#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/animation/procedural/InverseKinematics.h"
#include "GameEngine/animation/procedural/ProceduralEyes.h"
#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/BoneContraints.h"
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/LocomotionDB.h"
#include "GameEngine/animation/values/PathSegment.h"
#include "GameEngine/animation/values/SinglePackedValues.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/animation/values/SkeletonPoseValue.h"
#include "GameEngine/animation/values/TangentModes.h"
#include "GameEngine/animation/values/VertexAnimationMixer.h"
#include "GameEngine/animation/values/compressed/CompressedKeyValues.h"
#include "GameEngine/animation/values/compressed/CompressedPhonemeKeys.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/animation/values/compressed/CompressedVertexKeys.h"
#include "GameEngine/audio/AudioData.h"
#include "GameEngine/audio/FootstepBanks.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventBank.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundFootsteps.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/PathMover.h"
#include "GameEngine/chores/Rules.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/TransitionMap.h"
#include "GameEngine/containers/BitSetBase.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/DFA.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/LocalizationRegistry.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/containers/StringFilter.h"
#include "GameEngine/dialog/ActorAgentMapper.h"
#include "GameEngine/dialog/DialogPreloadPackage.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNodeInstanceSequence.h"
#include "GameEngine/dialog/DlgExecutionCounts.h"
#include "GameEngine/dialog/DlgConditionSet.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/LanguageLookupMap.h"
#include "GameEngine/dialog/DlgVisibilityConditions.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/dialog/DlgSmallRecords.h"
#include "GameEngine/dialog/legacy/Note.h"
#include "GameEngine/dialog/DlgSystemSettings.h"
#include "GameEngine/dialog/NoteCategory.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogItemValues.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/input/InputMapperRawEvent.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/UID.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleColorSet.h"
#include "GameEngine/particles/ParticleEnums.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/properties/PropertyValueTypes.h"
#include "GameEngine/resources/DateStamp.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/core/LightType.h"
#include "GameEngine/render/core/RenderTextureResolution.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/LightProbeData.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/FontConfig.h"
#include "GameEngine/render/resources/FontTool.h"
#include "GameEngine/render/resources/K3MaterialData.h"
#include "GameEngine/render/resources/K3MaterialEnumValues.h"
#include "GameEngine/render/resources/K3MaterialSwizzleParams.h"
#include "GameEngine/render/resources/K3MaterialTextureImport.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/PreloadPackage.h"
#include "GameEngine/scene/SaveGame.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "GameEngine/script/ScriptPointerContainers.h"

namespace {

using DescriptionGetter = MetaClassDescription* (*)();

// Resource types first, so that every extension names its type from the
// start; then records, then the containers that hold them.
constexpr DescriptionGetter kStartupBatch[] = {
    &GetMetaClassDescription<K3Texture>,
    &GetMetaClassDescription<Font>,
    &GetMetaClassDescription<Animation>,
    &GetMetaClassDescription<Chore>,
    &GetMetaClassDescription<PhonemeTable>,
    &GetMetaClassDescription<StyleGuide>,
    &GetMetaClassDescription<Scene>,
    &GetMetaClassDescription<PreloadPackage::RuntimeDataScene>,
    &GetMetaClassDescription<PreloadPackage::RuntimeDataDialog>,
    &GetMetaClassDescription<SoundEventBankMap>,
    &GetMetaClassDescription<LanguageLookupMap>,
    &GetMetaClassDescription<SaveGame>,
    &GetMetaClassDescription<WalkBoxes>,
    &GetMetaClassDescription<Rules>,
    &GetMetaClassDescription<LocomotionDB>,
    &GetMetaClassDescription<TransitionMap>,
    &GetMetaClassDescription<AgentMap>,
    &GetMetaClassDescription<StyleGuideMapper>,
    &GetMetaClassDescription<ActorAgentMapper>,
    &GetMetaClassDescription<DlgSystemSettings>,
    &GetMetaClassDescription<InputMapper>,
    &GetMetaClassDescription<K3OverlayData>,
    &GetMetaClassDescription<LightProbeData>,
    &GetMetaClassDescription<ParticleSprite>,
    &GetMetaClassDescription<Dlg>,
    &GetMetaClassDescription<DialogResource>,
    &GetMetaClassDescription<K3OverlayParams>,
    &GetMetaClassDescription<RenderObjectInterface>,
    &GetMetaClassDescription<RenderObject_Mesh>,
    &GetMetaClassDescription<Color>,
    &GetMetaClassDescription<UID::Generator>,
    &GetMetaClassDescription<UID::Owner>,
    &GetMetaClassDescription<InputMapper::RawEvent>,
    &GetMetaClassDescription<Scene::AddSceneInfo>,
    &GetMetaClassDescription<ResourceAddress>,
    &GetMetaClassDescription<DlgObjID>,
    &GetMetaClassDescription<NoteCategory>,
    &GetMetaClassDescription<NoteCollection>,
    &GetMetaClassDescription<Note>,
    &GetMetaClassDescription<Note::Entry>,
    &GetMetaClassDescription<DlgLine>,
    &GetMetaClassDescription<DlgLineCollection>,
    &GetMetaClassDescription<DialogExchange::ExchangeElem>,
    &GetMetaClassDescription<LanguageResourceProxy::ModRes>,
    &GetMetaClassDescription<LanguageResourceProxy>,
    &GetMetaClassDescription<AudioData>,
    &GetMetaClassDescription<SoundReverbDefinition>,
    &GetMetaClassDescription<SoundBusSnapshot::Snapshot>,
    &GetMetaClassDescription<SoundBusSnapshot::SnapshotSuite>,
    &GetMetaClassDescription<SoundEventBankDummy>,
    &GetMetaClassDescription<IdleTransitionSettings>,
    &GetMetaClassDescription<IdleSlotDefaults>,
    &GetMetaClassDescription<AnimOrChore>,
    &GetMetaClassDescription<WalkPath>,
    &GetMetaClassDescription<PathSegment>,
    &GetMetaClassDescription<HermiteCurvePathSegment>,
    &GetMetaClassDescription<CompressedPathBlockingValue>,
    &GetMetaClassDescription<CompressedVector3Keys2>,
    &GetMetaClassDescription<CompressedQuaternionKeys2>,
    &GetMetaClassDescription<CompressedTransformKeys>,
    &GetMetaClassDescription<SingleVector3Value>,
    &GetMetaClassDescription<SingleQuaternionValue>,
    &GetMetaClassDescription<PhonemeKey>,
    &GetMetaClassDescription<CompressedPhonemeKeys>,
    &GetMetaClassDescription<K3VertexSampleDataBase>,
    &GetMetaClassDescription<K3PositionSample>,
    &GetMetaClassDescription<K3NormalSample>,
    &GetMetaClassDescription<AnimationMixer<K3PositionSample>>,
    &GetMetaClassDescription<AnimationMixer<K3NormalSample>>,
    &GetMetaClassDescription<CompressedVertexPositionKeys>,
    &GetMetaClassDescription<CompressedVertexNormalKeys>,
    &GetMetaClassDescription<CompressedSkeletonPoseKeys>,
    &GetMetaClassDescription<SkeletonPoseValue>,
    &GetMetaClassDescription<SkeletonPoseCompoundValue>,
    &GetMetaClassDescription<PathMover>,
    &GetMetaClassDescription<PhonemeTable::PhonemeEntry>,
    &GetMetaClassDescription<Font::GlyphInfo>,
    &GetMetaClassDescription<K3SamplerStateBlock>,
    &GetMetaClassDescription<K3RenderStateBlock>,
    &GetMetaClassDescription<BlendMode>,
    &GetMetaClassDescription<LightType>,
    &GetMetaClassDescription<EnumRenderTextureResolution>,
    &GetMetaClassDescription<RenderSwizzleParams>,
    &GetMetaClassDescription<K3ToonGradientRegion>,
    &GetMetaClassDescription<EnumPlatformType>,
    &GetMetaClassDescription<ToolProps>,
    &GetMetaClassDescription<WalkBoxes::Edge>,
    &GetMetaClassDescription<WalkBoxes::Tri>,
    &GetMetaClassDescription<WalkBoxes::Vert>,
    &GetMetaClassDescription<WalkBoxes::Quad>,
    &GetMetaClassDescription<SoundFootsteps::EnumMaterial>,
    &GetMetaClassDescription<FootSteps::FootstepBank>,
    // The sound-file footstep module's banks, which a game's module set
    // stores before any module is made.
    &GetMetaClassDescription<Map<Symbol, FootSteps::FootstepBank>>,
    &GetMetaClassDescription<Footsteps2::FootstepBank>,
    &GetMetaClassDescription<FontConfig>,
    &GetMetaClassDescription<StyleGuideRef>,
    &GetMetaClassDescription<DFA<String>::State<String>>,
    &GetMetaClassDescription<AgentMap::AgentMapEntry>,
    &GetMetaClassDescription<InputMapper::EventMapping>,
    &GetMetaClassDescription<PreloadPackage::ResourceKey>,
    &GetMetaClassDescription<SaveGame::AgentInfo>,
    &GetMetaClassDescription<DCArray<SaveGame::AgentInfo>>,
    &GetMetaClassDescription<LuaCallback*>,
    &GetMetaClassDescription<ScriptObject*>,
    &GetMetaClassDescription<void*>,
    &GetMetaClassDescription<DArray<int32_t>>,
    &GetMetaClassDescription<DArray<bool>>,
    &GetMetaClassDescription<DArray<InputMapper*>>,
    &GetMetaClassDescription<DArray<DialogExchange::ExchangeElem>>,
    &GetMetaClassDescription<DCArray<DlgObjID>>,
    &GetMetaClassDescription<DCArray<PreloadPackage::ResourceKey>>,
    &GetMetaClassDescription<DCArray<FontConfig>>,
    &GetMetaClassDescription<DCArray<K3ToonGradientRegion>>,
    &GetMetaClassDescription<DCArray<InputMapper::EventMapping>>,
    &GetMetaClassDescription<List<LuaCallback*>>,
    &GetMetaClassDescription<Map<String, NoteCategory>>,
    &GetMetaClassDescription<Map<int32_t, DlgLine>>,
    &GetMetaClassDescription<DlgExecutionCountMap>,
    &GetMetaClassDescription<Map<int32_t, Ptr<Note>>>,
    &GetMetaClassDescription<DCArray<Ptr<Note::Entry>>>,
    &GetMetaClassDescription<Map<int32_t, LanguageResourceProxy::ModRes>>,
    &GetMetaClassDescription<Map<int32_t, DCArray<FontConfig>>>,
    &GetMetaClassDescription<Map<String, DFA<String>::State<String>>>,
    &GetMetaClassDescription<Map<String, AgentMap::AgentMapEntry>>,
    &GetMetaClassDescription<Map<void*, ScriptObject*>>,
    // The event-log stores and pages with their records.
    &GetMetaClassDescription<EventStorage>,
    &GetMetaClassDescription<EventStoragePage>,
    &GetMetaClassDescription<EventLoggerEvent>,
    &GetMetaClassDescription<EventStorage::PageEntry>,
    &GetMetaClassDescription<DCArray<EventStorage::PageEntry>>,
    &GetMetaClassDescription<Handle<EventStoragePage>>,
    // The language data and sound data.
    &GetMetaClassDescription<LanguageDB>,
    &GetMetaClassDescription<LanguageRes>,
    &GetMetaClassDescription<LanguageResource>,
    &GetMetaClassDescription<LanguageDatabase>,
    &GetMetaClassDescription<LanguageRegister>,
    &GetMetaClassDescription<LocalizationRegistry>,
    &GetMetaClassDescription<SoundData>,
    // The animation unit's own: small records, its enumerations and those
    // of the layers it describes, the look-at and inverse kinematics
    // objects, the dialog conditions, node kinds, children and child sets.
    &GetMetaClassDescription<AutoActStatus>,
    &GetMetaClassDescription<BitSetBase<1>>,
    &GetMetaClassDescription<BitSetBase<2>>,
    &GetMetaClassDescription<BitSetBase<3>>,
    &GetMetaClassDescription<BitSetBase<4>>,
    &GetMetaClassDescription<BitSetBase<5>>,
    &GetMetaClassDescription<BitSetBase<6>>,
    &GetMetaClassDescription<BitSetBase<7>>,
    &GetMetaClassDescription<BitSetBase<8>>,
    &GetMetaClassDescription<BitSetBase<9>>,
    &GetMetaClassDescription<DateStamp>,
    &GetMetaClassDescription<Matrix4>,
    &GetMetaClassDescription<Rect>,
    &GetMetaClassDescription<TRange<uint32_t>>,
    &GetMetaClassDescription<TRange<float>>,
    &GetMetaClassDescription<Polar>,
    &GetMetaClassDescription<Vector2>,
    &GetMetaClassDescription<Vector3>,
    &GetMetaClassDescription<PathBase>,
    &GetMetaClassDescription<EnumeTangentModes>,
    &GetMetaClassDescription<Chore::EnumExtentsMode>,
    &GetMetaClassDescription<EnumDepthOfFieldType>,
    &GetMetaClassDescription<MaterialSwizzleValue>,
    &GetMetaClassDescription<FontTool::EnumLanguageSet>,
    &GetMetaClassDescription<MovieCaptureInfo::EnumCompressorType>,
    &GetMetaClassDescription<MovieCaptureInfo>,
    &GetMetaClassDescription<KeyframedValue<Handle<Chore>>>,
    &GetMetaClassDescription<DialogItemPlaybackModeValue>,
    &GetMetaClassDescription<DlgNodeCriteria::EnumTestT>,
    &GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>,
    &GetMetaClassDescription<DlgNodeCriteria::EnumDefaultResultT>,
    &GetMetaClassDescription<DlgNodeCriteria>,
    &GetMetaClassDescription<EnumEmitterSpawnShape>,
    &GetMetaClassDescription<EnumEmitterColorType>,
    &GetMetaClassDescription<EnumEmitterConstraintType>,
    &GetMetaClassDescription<EnumEmitterSpriteAnimationType>,
    &GetMetaClassDescription<EnumEmitterTriggerEnable>,
    &GetMetaClassDescription<EnumEmittersEnableType>,
    &GetMetaClassDescription<EnumParticleSortMode>,
    &GetMetaClassDescription<EnumParticleGeometryType>,
    &GetMetaClassDescription<EnumParticleAffectorType>,
    &GetMetaClassDescription<NavCam::EnumMode>,
    &GetMetaClassDescription<Procedural_LookAt::EnumLookAtComputeStage>,
    &GetMetaClassDescription<Procedural_LookAt::Constraint>,
    &GetMetaClassDescription<DCArray<Procedural_LookAt::Constraint>>,
    &GetMetaClassDescription<Procedural_LookAt>,
    &GetMetaClassDescription<Procedural_LookAt_Value>,
    &GetMetaClassDescription<InverseKinematicsBase>,
    &GetMetaClassDescription<InverseKinematics>,
    &GetMetaClassDescription<InverseKinematicsAttach>,
    &GetMetaClassDescription<DlgConditionRule>,
    &GetMetaClassDescription<DlgConditionTime>,
    &GetMetaClassDescription<DlgConditionInput>,
    &GetMetaClassDescription<DlgCondition>,
    &GetMetaClassDescription<DlgConditionSet>,
    &GetMetaClassDescription<DlgDownstreamVisibilityConditions>,
    &GetMetaClassDescription<DlgVisibilityConditions>,
    &GetMetaClassDescription<DlgVisibilityConditionsOwner>,
#define ENGINE_DLG_STARTUP_GETTER(Type) &GetMetaClassDescription<Type>,
#define ENGINE_DLG_STARTUP_SET_GETTER(Set, Child) &GetMetaClassDescription<Set>,
    ENGINE_DLG_NODE_KINDS(ENGINE_DLG_STARTUP_GETTER)
    ENGINE_DLG_CHILD_CLASSES(ENGINE_DLG_STARTUP_GETTER)
    ENGINE_DLG_CHILD_SETS(ENGINE_DLG_STARTUP_SET_GETTER)
#undef ENGINE_DLG_STARTUP_GETTER
#undef ENGINE_DLG_STARTUP_SET_GETTER
    &GetMetaClassDescription<DlgNodeInstanceSequence::ElemInstanceData>,
    &GetMetaClassDescription<DlgNodeInstanceParallel::ElemInstanceData>,
    // A sequence keeps its elements' play state in the dialog state set,
    // which saves carry.
    &GetMetaClassDescription<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>,
    &GetMetaClassDescription<ProceduralEyes>,
    &GetMetaClassDescription<Procedural_Eyes_Value>,
    &GetMetaClassDescription<K3MaterialTextureImport>,
    &GetMetaClassDescription<K3MaterialSwizzleParams>,
    &GetMetaClassDescription<FilterArea>,
    &GetMetaClassDescription<StringFilter>,
    &GetMetaClassDescription<SoundAmbience::EventContext>,
    &GetMetaClassDescription<SoundAmbience::AmbienceDefinition>,
    &GetMetaClassDescription<Handle<SoundAmbience::AmbienceDefinition>>,
    &GetMetaClassDescription<DlgManager::StopCommand>,
    &GetMetaClassDescription<DlgObjIDAndDlg>,
    &GetMetaClassDescription<DlgNodeAndInstanceID>,
    // The engine containers its members hold.
    &GetMetaClassDescription<DCArray<int32_t>>,
    &GetMetaClassDescription<SArray<uint32_t, 3>>,
    &GetMetaClassDescription<Set<int32_t>>,
    &GetMetaClassDescription<ParticleColorSet>,
    &GetMetaClassDescription<Set<uint32_t>>,
    &GetMetaClassDescription<Map<String, double>>,
};

// The value records of the layers above the property sets, handles to their
// resources, and the containers of these that stored data holds.
constexpr DescriptionGetter kStartupValueTypes[] = {
    &GetMetaClassDescription<LocationInfo>,
    &GetMetaClassDescription<AnimOrChore>,
    &GetMetaClassDescription<StyleGuideRef>,
    // The idle slots' defaults in the project's settings.
    &GetMetaClassDescription<IdleSlotDefaults>,
    &GetMetaClassDescription<SoundReverbPreset>,
    &GetMetaClassDescription<SoundEventName<0>>,
    &GetMetaClassDescription<SoundEventName<1>>,
    &GetMetaClassDescription<SoundEventName<2>>,
    &GetMetaClassDescription<FileName<SoundEventBankDummy>>,
    &GetMetaClassDescription<DCArray<FileName<SoundEventBankDummy>>>,
    // The voice speaker's dialog banks.
    &GetMetaClassDescription<Set<FileName<SoundEventBankDummy>>>,
    &GetMetaClassDescription<Handle<AnimOrChore>>,
    &GetMetaClassDescription<Handle<Animation>>,
    &GetMetaClassDescription<Handle<AudioData>>,
    &GetMetaClassDescription<Handle<Chore>>,
    &GetMetaClassDescription<Handle<Dlg>>,
    &GetMetaClassDescription<Handle<DialogResource>>,
    &GetMetaClassDescription<Handle<Font>>,
    &GetMetaClassDescription<Handle<K3OverlayData>>,
    &GetMetaClassDescription<Handle<ParticleSprite>>,
    &GetMetaClassDescription<Handle<ParticleProperties>>,
    &GetMetaClassDescription<Handle<K3Texture>>,
    &GetMetaClassDescription<Handle<LightProbeData>>,
    &GetMetaClassDescription<Handle<PhonemeTable>>,
    &GetMetaClassDescription<Handle<Rules>>,
    &GetMetaClassDescription<Handle<Scene>>,
    &GetMetaClassDescription<Handle<Skeleton>>,
    &GetMetaClassDescription<Handle<SoundBusSnapshot::Snapshot>>,
    &GetMetaClassDescription<Handle<SoundBusSnapshot::SnapshotSuite>>,
    &GetMetaClassDescription<Handle<SoundReverbDefinition>>,
    &GetMetaClassDescription<Handle<WalkBoxes>>,
    &GetMetaClassDescription<Handle<StyleGuide>>,
    &GetMetaClassDescription<DCArray<Handle<AnimOrChore>>>,
    &GetMetaClassDescription<DCArray<Handle<AudioData>>>,
    &GetMetaClassDescription<DCArray<Handle<Chore>>>,
    &GetMetaClassDescription<DCArray<Handle<K3Texture>>>,
    &GetMetaClassDescription<DCArray<Handle<Rules>>>,
    &GetMetaClassDescription<DCArray<Handle<Scene>>>,
    &GetMetaClassDescription<DCArray<StyleGuideRef>>,
    &GetMetaClassDescription<List<Handle<AnimOrChore>>>,
    &GetMetaClassDescription<List<Handle<AudioData>>>,
    &GetMetaClassDescription<List<Handle<Chore>>>,
    &GetMetaClassDescription<List<Handle<K3Texture>>>,
    &GetMetaClassDescription<List<Handle<Rules>>>,
    &GetMetaClassDescription<List<Handle<Scene>>>,
    &GetMetaClassDescription<Map<String, AnimOrChore>>,
    &GetMetaClassDescription<Map<String, StyleGuideRef>>,
    &GetMetaClassDescription<Map<Handle<StyleGuide>, Handle<StyleGuide>>>,
    &GetMetaClassDescription<BoneContraints>,
    // The mesh render object's keys.
    &GetMetaClassDescription<CameraFacingTypes>,
    &GetMetaClassDescription<ZTestFunction>,
    &GetMetaClassDescription<EnumRenderMaskWrite>,
    &GetMetaClassDescription<EnumRenderMaskTest>,
    &GetMetaClassDescription<EnumMeshDebugRenderType>,
    // The text render object's keys.
    &GetMetaClassDescription<EnumTextOrientationType>,
    // The scene's tone-mapping key.
    &GetMetaClassDescription<EnumTonemapType>,
    &GetMetaClassDescription<Handle<D3DMesh>>,
    &GetMetaClassDescription<DCArray<Handle<D3DMesh>>>,
    &GetMetaClassDescription<Map<String, String>>,
    &GetMetaClassDescription<Map<Symbol, Symbol>>,
    // The compiled data a material property set carries.
    &GetMetaClassDescription<K3MaterialData>,
    &GetMetaClassDescription<MaterialLightModelValue>,
    &GetMetaClassDescription<MaterialNormalSpaceValue>,
    &GetMetaClassDescription<Handle<SoundData>>,
    // The choice-presentation set's text key.
    &GetMetaClassDescription<LanguageResProxy>,
};

} // namespace

// Describes the values a property set can hold, in two layers: the property system's own types,
// then the records, handles and containers of kStartupValueTypes. AnimOrChore, StyleGuideRef and
// IdleSlotDefaults also stand in kStartupBatch, so their getters run once from here and once from
// RegisterStartupMetaClassDescriptions; the two functions therefore rely on a getter being
// callable again for a type it has already described. A type that belongs in property sets goes
// into this table, after the types it is made of, and needs its header among the includes above.
void RegisterStartupValueTypes() {
    // Runs ahead of the table because the table's entries belong to layers above the property
    // sets. Keeping this call first means the lower layer's types have been asked for before any
    // record, handle or container that builds on them.
    RegisterPropertyValueTypes();
    // The table is constexpr and holds only function addresses, so nothing is described until this
    // loop makes the calls, and the order is the table's own rather than that of static
    // initialisation across source files. Element types come before their containers:
    // Handle<AudioData> is asked for first, then DCArray<Handle<AudioData>>, then
    // List<Handle<AudioData>>. In the same way FileName<SoundEventBankDummy> precedes the DCArray
    // and the Set of it. A new row should keep to this. No entry is null, since each one is the
    // address of a template function, so the pointer is called without a test.
    for (const DescriptionGetter get : kStartupValueTypes)
        get();
}

// Describes the engine's wider set of types in three steps: agent types, the batch table, then the
// value template rows. The batch mixes hand-written rows with rows made by macros.
// ENGINE_DLG_STARTUP_GETTER turns each name in the dialog node kind and child class lists into one
// getter address followed by a comma, and ENGINE_DLG_STARTUP_SET_GETTER takes a set and child pair
// but uses only the set. A dialog node kind added to ENGINE_DLG_NODE_KINDS thus reaches this
// function without a new row here. The value types of RegisterStartupValueTypes are not covered by
// this call.
void RegisterStartupMetaClassDescriptions() {
    // The agent types have a registration function of their own and are not spelled out as a group
    // in the batch. It is called before the loop, so whatever it describes is in place when the
    // batch's scene, dialog and save game types are asked for.
    RegisterAgentTypeDescriptions();
    // Row order carries meaning here. The batch opens with resource types such as K3Texture, Font
    // and Animation, so that a file extension is tied to its type from the start, and a container
    // follows what it holds: FontConfig comes first, then DCArray<FontConfig>, then Map<int32_t,
    // DCArray<FontConfig>>. Later groups repeat the pattern on a smaller scale, as with
    // EventStorage::PageEntry and the DCArray of it, so a new type belongs beside its group rather
    // than simply at the end. The returned description is dropped: the call is made for its
    // effect, and a getter that returned null would go unnoticed here.
    for (const DescriptionGetter get : kStartupBatch)
        get();
    // The value templates come last, once the batch has asked for the plain types. Their rows are
    // handed over by GetHigherValueTemplateRows instead of being written into kStartupBatch, which
    // keeps the many pairings of template and value type out of that table. A single instance can
    // still be named there directly, as KeyframedValue<Handle<Chore>> is, and it is then described
    // during the loop, ahead of these rows.
    RegisterValueTemplateDescriptions(GetHigherValueTemplateRows());
}
