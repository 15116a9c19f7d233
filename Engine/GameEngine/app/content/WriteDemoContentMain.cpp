// write_demo_content <folder>: writes the demo game's scenes and the property
// sets their agents inherit, as the engine loads them, into the folder (the
// build tree's demo game). The harbour and the lighthouse are the places the
// boot script opens; the lighthouse borrows the agents of the shore folk.
// Each place is seen through a camera agent of its own (the shore folk are
// only borrowed, so they bring none); the things of the
// demo are selectable (their class inherits the selectable module), the
// boat, the stairs and the keeper also have a mesh render object each
// (their classes inherit the renderable module), and each scene agent
// inherits the scene module, so the scene's keys take effect.
// Cameras look along +Z from behind their scene. The classes of the agents
// the story makes from Lua (a following camera, a trigger gate) are written
// here too, and the input mapper that turns the keeper's clicks into calls
// of the story's handler. The harbour and the lighthouse have walkable
// floors of unit squares, written as quads. The pointer the cursor shows
// is an ARGB8 texture in four coloured quarters. The harbour master's name,
// the harbour's sign and tide board, the font they are drawn with and the
// loading screen come from
// DemoTextContent; the meshes, their textures and their compiled materials
// from DemoMeshContent and DemoMaterialContent. The harbour's reverb is a
// preset of the scene's own; the lighthouse's sound reverb and listener are
// chosen by two agents with the sound modules, and a movie agent keeps the
// settings of the screen in the lamp room. The lamp and its beam are lights
// (their classes inherit the light module) and the lighthouse names baked
// probes around the keeper for its light environment (DemoLightContent).
// The lighthouse's file also holds the sea mist, a transient agent: it is
// stored but never comes back when the scene loads. The lighthouse's glow is
// an after effect the story makes selectable, and a viewport in the
// bottom right corner shows the keeper through a camera of its own. The
// lamp's glow is a particle emitter naming a particle file of the demo's,
// its sparks a VFX group of two emitters and the embers over the keeper's
// chimney an emitter of their own (DemoParticleContent). The keeper walks with a walk animator; his nod,
// walk and idle come from DemoActingContent. His feet play footsteps by the
// lighthouse's floor, which is also its footstep walk boxes: wood, then
// stone. Both places play the lighthouse's tune through a music agent, the
// harbour's surf comes through an ambience agent, the lamp hums through its
// event emitter, the boat's rigging creaks as its 3D sound and the keeper
// is a voice speaker holding his dialog bank (DemoSoundContent).

#include "DemoActingContent.h"
#include "DemoChoreContent.h"
#include "DemoLegacyDialogContent.h"
#include "DemoContentFiles.h"
#include "DemoLightContent.h"
#include "DemoMaterialContent.h"
#include "DemoMeshContent.h"
#include "DemoParticleContent.h"
#include "DemoSoundContent.h"
#include "DemoStoryContent.h"
#include "DemoTextContent.h"

#include "GameEngine/acting/IdleManager.h"
#include "GameEngine/acting/LipSync.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/acting/Style.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/VoiceSpeaker.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/dialog/DialogServices.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/input/InputCodes.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/LightProbeData.h"
#include "GameEngine/render/objects/MoviePlayer.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/objects/RenderObjectKeys.h"
#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/animation/procedural/WalkAnimatorDefaults.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/RenderObject_Viewport.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/SoundModules.h"
#include "GameEngine/scene/SoundMusicModules.h"
#include "GameEngine/scene/SoundPlaybackModules.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/soundmodules/FootStepsModule.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct DemoAgent {
    const char* mName;
    const char* mClass;   // the property set it inherits
    Vector3 mPosition;
    bool mbVisible;
    bool mbTransient = false;   // stored, but dropped whenever the scene loads
    Quaternion mRotation = Quaternion();
};

// Turns an agent's +Z onto +Y: a quarter turn back about X.
Quaternion FacingUp() {
    Quaternion rotation;
    rotation.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), -1.5707963f);
    return rotation;
}

// A floor of cellsX x cellsZ unit squares on y = 0 from its corner. A
// floor the agents' footsteps hear is wood short of kStoneFromX and stone
// (concrete, the nearest of the footstep materials) from there on.
struct DemoFloor {
    const char* mName = nullptr;
    Vector3 mCorner;
    int32_t mCellsX = 0;
    int32_t mCellsZ = 0;
    bool mbFootsteps = false;
};

constexpr float kStoneFromX = 2.0f;

// A scene whose reverb is left to its module's default.
constexpr int32_t kNoReverbPreset = -1;
// The harbour sounds like the preset table's "City".
constexpr int32_t kHarbourReverbPreset = 17;

struct DemoScene {
    const char* mName;
    std::vector<DemoAgent> mAgents;
    std::vector<const char*> mReferencedScenes;
    int32_t mRenderPriority = 0;
    DemoFloor mFloor{};
    const char* mProbeData = nullptr;   // the baked probes of its light environment
    int32_t mReverbPreset = kNoReverbPreset;   // "Scene Audio Reverb", when set
    bool mbSeaBank = false;   // holds the sound bank of the tune, hum and surf
};

const char* const kAgentClass = "demo_agent.prop";
const char* const kCameraClass = "demo_camera.prop";
const char* const kSceneModule = "module_scene.prop";
const char* const kSelectableModule = "module_selectable.prop";
const char* const kCameraModule = "module_camera.prop";
const char* const kSkeletonModule = "module_skeleton.prop";
const char* const kFollowCameraClass = "demo_follow_camera.prop";
const char* const kGateClass = "demo_gate.prop";
const char* const kBoatClass = "demo_boat.prop";
const char* const kStairsClass = "demo_stairs.prop";
const char* const kKeeperClass = "demo_keeper.prop";
const char* const kEchoClass = "demo_lighthouse_echo.prop";
const char* const kEarsClass = "demo_keeper_ears.prop";
const char* const kStormScreenClass = "demo_storm_screen.prop";
const char* const kGlowClass = "demo_lighthouse_glow.prop";
const char* const kCornerViewClass = "demo_corner_view.prop";
const char* const kCornerCameraClass = "demo_corner_camera.prop";

// The caption over the keeper's head, low enough for the corner view, which
// sees him from level with his chest, to hold it.
const Vector3 kKeeperCaptionRise{0.0f, 2.1f, 0.0f};

const std::vector<DemoScene>& DemoScenes() {
    static const std::vector<DemoScene> scenes = {
        {"harbour.scene",
         {{"boat", kBoatClass, Vector3(0.0f, 0.0f, 5.0f), true},
          {"crate", kAgentClass, Vector3(2.0f, 0.0f, 1.0f), true},
          {"harbour_master", DemoText::kHarbourMasterClass, Vector3(-1.0f, 0.0f, 3.0f), true},
          {"lighthouse_sign", DemoText::kSignClass, Vector3(3.0f, 0.0f, 6.0f), true},
          {"tide_board", DemoText::kTideBoardClass, Vector3(-3.0f, 0.0f, 4.0f), false},
          {"greeting_caption", DemoText::kGreetingCaptionClass, Vector3(0.0f, 0.0f, 2.0f), true},
          {"fishing_net", kAgentClass, Vector3(1.5f, 0.5f, 4.0f), false},
          {"harbour_camera", kCameraClass, Vector3(0.0f, 1.0f, -6.0f), true},
          {"harbour_music", DemoSound::kHarbourMusicClass, Vector3(0.0f, 0.0f, 0.0f), true},
          {"harbour_surf", DemoSound::kHarbourAmbienceClass, Vector3(0.0f, 0.0f, 8.0f), true}},
         {},
         0,
         {"harbour.wbox", Vector3(-4.0f, 0.0f, -2.0f), 8, 8},
         nullptr,
         kHarbourReverbPreset,
         true},
        {"shore_folk.scene",
         {{"gull", kAgentClass, Vector3(3.0f, 8.0f, -2.0f), true},
          {"fisher", kAgentClass, Vector3(-4.0f, 0.0f, 2.0f), true}},
         {},
         1},
        {"lighthouse.scene",
         {{"lamp", DemoLight::kLampClass, DemoLight::kLampPosition, true},
          {"lamp_beam", DemoLight::kBeamClass, DemoLight::kBeamPosition, true},
          {"keeper", kKeeperClass, DemoLight::kKeeperPosition, true},
          {"keeper_caption", DemoText::kGreetingCaptionClass, DemoLight::kKeeperPosition + kKeeperCaptionRise, true},
          {"stairs", kStairsClass, Vector3(4.0f, 0.0f, 2.5f), true},
          {"lighthouse_camera", kCameraClass, Vector3(0.0f, 8.0f, -30.0f), true},
          {"lighthouse_echo", kEchoClass, Vector3(0.0f, 10.0f, 0.0f), true},
          {"keeper_ears", kEarsClass, Vector3(1.0f, 1.7f, 1.0f), true},
          {"storm_screen", kStormScreenClass, Vector3(0.0f, 2.0f, 4.0f), true},
          {"sea_mist", kAgentClass, Vector3(0.0f, 1.0f, 8.0f), true, true},
          {"lighthouse_glow", kGlowClass, Vector3(0.0f, 20.0f, 0.0f), true},
          {"lamp_glow", DemoParticle::kEmitterClass, Vector3(0.0f, 20.0f, 0.0f), true},
          {DemoParticle::kSparkGroupAgent, DemoParticle::kSparkGroupClass, DemoParticle::kSparkGroupPosition, true},
          {DemoParticle::kEmberAgent, DemoParticle::kEmberClass, DemoParticle::kEmberPosition, true},
          {DemoParticle::kWaterKillPlaneAgent, DemoParticle::kWaterKillPlaneClass, Vector3(0.0f, 0.0f, 0.0f), true,
           false, FacingUp()},
          {"keeper_camera", kCornerCameraClass,
           DemoLight::kKeeperPosition + DemoMesh::kKeeperCameraOffset, true},
          {"corner_view", kCornerViewClass, Vector3(0.0f, 0.0f, 0.0f), true},
          {"lighthouse_music", DemoSound::kLighthouseMusicClass, Vector3(0.0f, 0.0f, 0.0f), true}},
         {"shore_folk.scene"},
         0,
         {"lighthouse.wbox", Vector3(-6.0f, 0.0f, -6.0f), 12, 12, true},
         DemoLight::kProbeDataName,
         kNoReverbPreset,
         true},
    };
    return scenes;
}

void FillRecord(Scene::AgentInfo& record, const DemoAgent& agent) {
    PropertySet& props = record.mAgentSceneProps;
    props.AddParent(Handle<PropertySet>(Symbol(agent.mClass)));
    props.SetKeyBool(SceneKeys::StartVisibility(), agent.mbVisible);
    if (agent.mbTransient)
        props.SetKeyBool(SceneKeys::Transient(), true);
    Transform placement;
    placement.mTrans = agent.mPosition;
    placement.mRot = agent.mRotation;

    props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), placement));
}

// Cell (i, j) is the quad of its corners (i, j), (i, j + 1), (i + 1, j) and
// (i + 1, j + 1); the load turns it into its two triangles, 2 (i cellsZ + j)
// and the one after. A floor the footsteps hear is written as those
// triangles already, each with its material.
bool WriteFloor(const std::string& folder, const DemoFloor& layout) {
    WalkBoxes floor;
    floor.mName = layout.mName;
    for (int32_t a = 0; a <= layout.mCellsX; ++a)
        for (int32_t b = 0; b <= layout.mCellsZ; ++b)
            floor.AddVert(layout.mCorner + Vector3(float(a), 0.0f, float(b)), true);
    const int32_t row = layout.mCellsZ + 1;
    for (int32_t i = 0; i < layout.mCellsX; ++i)
        for (int32_t j = 0; j < layout.mCellsZ; ++j) {
            const int32_t corner = row * i + j;
            floor.mQuads.AddElement()->mVerts = {{corner, corner + 1, corner + row, corner + row + 1}};
        }
    if (layout.mbFootsteps) {
        floor.ConvertQuads();
        using Material = SoundFootsteps::EnumMaterial;
        for (int32_t tri = 0; tri < floor.mTris.GetSize(); ++tri) {
            const float cellX = layout.mCorner.x + float(tri / 2 / layout.mCellsZ);
            floor.mTris[tri].mFootstepMaterial = Material(cellX < kStoneFromX ? Material::eWood : Material::eConcrete);
        }
    }
    return WriteObject(folder, layout.mName, floor);
}

bool WriteScene(const std::string& folder, const DemoScene& layout) {
    bool bWritten = !layout.mFloor.mName || WriteFloor(folder, layout.mFloor);
    Scene* const scene = new Scene();
    scene->SetName(String(layout.mName));
    // The scene agent carries the scene's own keys.
    if (Scene::AgentInfo* const record = scene->AddAgentInfo(String(layout.mName))) {
        record->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(kSceneModule)));
        record->mAgentSceneProps.SetKeyValue(Symbol("Scene Render Priority"), layout.mRenderPriority);
        if (layout.mFloor.mName)
            record->mAgentSceneProps.SetKeyValue(SceneKeys::WalkBoxes(),
                                                 Handle<WalkBoxes>(Symbol(layout.mFloor.mName)));
        if (layout.mFloor.mbFootsteps)
            record->mAgentSceneProps.SetKeyValue(Symbol("Footstep Walk Boxes"),
                                                 Handle<WalkBoxes>(Symbol(layout.mFloor.mName)));
        if (layout.mProbeData)
            DemoLight::SetSceneLightEnvironment(record->mAgentSceneProps, layout.mProbeData);
        // Both places hold the sea bank while they are open, so the tune
        // that drifts between them keeps its event.
        if (layout.mbSeaBank) {
            DCArray<FileName<SoundEventBankDummy>> banks;
            banks.PushBack(FileName<SoundEventBankDummy>(Symbol(DemoSound::kLighthouseBankName)));
            record->mAgentSceneProps.SetKeyValue(Symbol("Scene Audio Event Banks"), banks);
        }
        if (layout.mReverbPreset != kNoReverbPreset) {
            SoundReverbPreset preset;
            preset.mPreset = layout.mReverbPreset;
            record->mAgentSceneProps.SetKeyValue(Symbol("Scene Audio Reverb"), preset);
        }
    }
    for (const DemoAgent& agent : layout.mAgents) {
        if (Scene::AgentInfo* const record = scene->AddAgentInfo(String(agent.mName)))
            FillRecord(*record, agent);
    }
    for (const char* referenced : layout.mReferencedScenes)
        scene->AddReferencedSceneEntry(Handle<Scene>(Symbol(referenced)));
    bWritten = WriteObject(folder, layout.mName, *scene) && bWritten;
    delete scene;
    return bWritten;
}

// The module sets: what an agent inherits to have the module, with the
// module's keys at their defaults.
bool WriteModules(const std::string& folder) {
    PropertySet* const sceneModule = new PropertySet();
    sceneModule->SetKeyValue(Symbol("Ambient Color"), Color(0.2f, 0.2f, 0.25f, 1.0f));
    sceneModule->SetKeyValue(Symbol("Scene Render Priority"), int32_t(0));
    sceneModule->SetKeyBool(Symbol("Scene Input Enabled"), true);
    bool bWritten = WriteObject(folder, kSceneModule, *sceneModule);
    delete sceneModule;

    PropertySet* const selectableModule = new PropertySet();
    selectableModule->SetKeyBool(Symbol("Game Selectable"), true);
    selectableModule->SetKeyValue(Symbol("Extents Min"), Vector3(-0.5f, -0.5f, -0.5f));
    selectableModule->SetKeyValue(Symbol("Extents Max"), Vector3(0.5f, 0.5f, 0.5f));
    selectableModule->SetKeyBool(Symbol("Selectable force draw"), false);
    selectableModule->SetKeyValue(Symbol("Selection Color"), Color(1.0f, 1.0f, 1.0f, 1.0f));
    bWritten = WriteObject(folder, kSelectableModule, *selectableModule) && bWritten;
    delete selectableModule;

    // The mesh module's parent before the mesh module, so that the module
    // keeps it.
    const struct {
        const char* mpFileName;
        void (*mpBuild)(PropertySet&);
    } builtModules[] = {
        {kCameraModule, &Camera::BuildModuleProperties},
        {LightInstance::kModuleSetName, &LightInstance::BuildModuleProperties},
        {NavCam::kModuleSetName, &NavCam::BuildModuleProperties},
        {PathTo::kModuleSetName, &PathTo::BuildModuleProperties},
        {Trigger::kModuleSetName, &Trigger::BuildModuleProperties},
        {kSkeletonModule, [](PropertySet& set) {
             set.SetKeyValue(Symbol(SkeletonInstance::kSkeletonFileKey), Handle<Skeleton>());
         }},
        {RenderObject_Mesh::kModuleParentName, nullptr},
        {RenderObject_Mesh::kModuleSetName, &RenderObject_Mesh::BuildModuleProperties},
        {MoviePlayer::kModuleSetName, &MoviePlayer::BuildModuleProperties},
        {SoundKeys::kReverbModuleFile.c_str(), &SoundReverbInterface::BuildModuleProperties},
        {SoundKeys::kListenerModuleFile.c_str(), &SoundListenerInterface::BuildModuleProperties},
        {AgentModules::GetFileName(AgentModules::eAfterEffect), &AfterEffect::BuildModuleProperties},
        {AgentModules::GetFileName(AgentModules::eViewport), &RenderObject_Viewport::BuildModuleProperties},
        {AgentModules::GetFileName(AgentModules::eWalkAnimator), &WalkAnimatorDefaults::BuildModuleProperties},
        {Style::kModuleFileName, &Style::BuildModuleProperties},
        {LipSync::kModuleFileName, &LipSync::BuildModuleProperties},
        {FootSteps::Module::kModuleFileName, &FootSteps::Module::BuildModuleProperties},
        {AgentModules::GetFileName(AgentModules::eMusicInterface), &SoundMusicInterface::BuildModuleProperties},
        {AgentModules::GetFileName(AgentModules::eAmbienceInterface), &SoundAmbienceInterface::BuildModuleProperties},
        {AgentModules::GetFileName(AgentModules::eSoundEventEmitter),
         &SoundEventEmitterInstance::BuildModuleProperties},
        {VoiceSpeaker::kModuleFileName, &VoiceSpeaker::BuildModuleProperties},
        {AgentModules::GetFileName(AgentModules::eSound3D), &Sound3dInstance::BuildParamsProperties},
        {Sound3dInstance::kModuleFileName, [](PropertySet& set) {
             Sound3dInstance::BuildModuleProperties(set);
             set.AddParent(Handle<PropertySet>(Symbol(AgentModules::GetFileName(AgentModules::eSound3D))));
         }},
    };
    for (const auto& built : builtModules) {
        PropertySet* const module = new PropertySet();
        if (built.mpBuild)
            built.mpBuild(*module);
        bWritten = WriteObject(folder, built.mpFileName, *module) && bWritten;
        delete module;
    }
    return bWritten;
}

// The keeper's feet play the floor's footsteps: wood, then the stone of
// the lighthouse's floor. His walk animator may still be easing in when he
// takes his first step, which must be heard too.
void SetKeeperFootsteps(PropertySet& set) {
    using Material = SoundFootsteps::EnumMaterial;
    set.AddParent(Handle<PropertySet>(Symbol(FootSteps::Module::kModuleFileName)));
    DCArray<String> feet;
    feet.PushBack(String(DemoMesh::kKeeperLeftFoot));
    feet.PushBack(String(DemoMesh::kKeeperRightFoot));
    set.SetKeyValue(SoundKeys::kFootstepsFootNodes, feet);
    Map<Material, DCArray<Handle<SoundData>>> sounds;
    sounds[Material(Material::eWood)].PushBack(Handle<SoundData>(Symbol(DemoSound::kWoodStepName)));
    sounds[Material(Material::eConcrete)].PushBack(Handle<SoundData>(Symbol(DemoSound::kStoneStepName)));
    set.SetKeyValue(SoundKeys::kFootstepsMaterialSoundFiles, sounds);
    set.SetKeyValue<bool>(SoundKeys::kFootstepsUseWalkAnimator, false);
}

bool WriteClasses(const std::string& folder) {
    PropertySet* const agentClass = new PropertySet();
    agentClass->AddParent(Handle<PropertySet>(Symbol(kSelectableModule)));
    agentClass->SetKeyValue(Symbol("Demo Description"), String("a thing of the demo"));
    agentClass->SetKeyValue(Symbol("Demo Visits"), int32_t(0));
    // The demo's things keep their selection boxes out of the picture (the
    // selectable module's default); the lamp's beam alone shows its own.
    agentClass->SetKeyValue(Symbol("Selection Color"), Color(0.2f, 0.9f, 0.3f, 1.0f));
    bool bWritten = WriteObject(folder, kAgentClass, *agentClass);
    delete agentClass;

    // The boat, the stairs and the keeper are things of the demo with a
    // mesh render object each.
    const struct {
        const char* mpClass;
        const char* mpMesh;
    } meshClasses[] = {
        {kBoatClass, DemoMesh::kBoatMeshName},
        {kStairsClass, DemoMesh::kStairsMeshName},
        {kKeeperClass, DemoMesh::kKeeperMeshName},
    };
    for (const auto& meshClass : meshClasses) {
        PropertySet* const set = new PropertySet();
        set->AddParent(Handle<PropertySet>(Symbol(kAgentClass)));
        set->AddParent(Handle<PropertySet>(Symbol(RenderObject_Mesh::kModuleSetName)));
        set->SetKeyValue(RenderObject_Mesh::MeshKey(), Handle<D3DMesh>(Symbol(meshClass.mpMesh)));
        // The keeper wears its skeleton, which the mesh's bone palette names.
        if (meshClass.mpClass == kKeeperClass) {
            set->AddParent(Handle<PropertySet>(Symbol(kSkeletonModule)));
            set->SetKeyValue(Symbol(SkeletonInstance::kSkeletonFileKey),
                             Handle<Skeleton>(Symbol(DemoMesh::kKeeperSkeletonName)));
            DemoLight::SetKeeperLightEnvironment(*set);
            // He walks with a walk animator, his walk pacing his steps.
            set->AddParent(Handle<PropertySet>(Symbol(AgentModules::GetFileName(AgentModules::eWalkAnimator))));
            AnimOrChore walk;
            walk.SetAnim(Handle<Animation>(Symbol(DemoActing::kKeeperWalkName)));
            set->SetKeyValue(WalkAnimator::GetAnimationKey(WalkAnimator::eForward), walk);
            // His moods play as style idles.
            set->AddParent(Handle<PropertySet>(Symbol(Style::kModuleFileName)));
            // His mouth follows phoneme keys through his phoneme table.
            set->AddParent(Handle<PropertySet>(Symbol(LipSync::kModuleFileName)));
            set->SetKeyValue(Symbol("Phoneme Table"),
                             Handle<PhonemeTable>(Symbol(DemoActing::kKeeperPhonemeTableName)));
            SetKeeperFootsteps(*set);
            DemoSound::SetKeeperVoice(*set);
        }
        if (meshClass.mpClass == kBoatClass)
            DemoSound::SetBoatRigging(*set);
        bWritten = WriteObject(folder, meshClass.mpClass, *set) && bWritten;
        delete set;
    }

    bWritten = DemoLight::WriteLampClass(folder, kAgentClass) && bWritten;
    bWritten = DemoSound::WriteSoundClasses(folder) && bWritten;
    bWritten = DemoLight::WriteBeamClass(folder, kAgentClass) && bWritten;

    PropertySet* const cameraClass = new PropertySet();
    cameraClass->AddParent(Handle<PropertySet>(Symbol(kCameraModule)));
    cameraClass->SetKeyValue(Symbol("Field of View"), 50.0f);
    cameraClass->SetKeyValue(Symbol("Clip Plane - Far"), 100.0f);
    // Each camera joins its scene's own camera layer when it attaches.
    cameraClass->SetKeyBool(Symbol("Camera Push"), true);
    bWritten = WriteObject(folder, kCameraClass, *cameraClass) && bWritten;
    delete cameraClass;

    // The skiff's camera: a navigation camera orbiting the skiff from 10
    // behind it and 0.6435 rad (asin 0.6) up, so it stands at (0, 6, -8)
    // from it, looking on.
    PropertySet* const followCameraClass = new PropertySet();
    followCameraClass->AddParent(Handle<PropertySet>(Symbol(kCameraClass)));
    followCameraClass->AddParent(Handle<PropertySet>(Symbol(NavCam::kModuleSetName)));
    NavCam::EnumMode orbit;
    orbit.mVal = NavCam::EnumMode::eOrbit;
    followCameraClass->SetKeyValue(Symbol("NavCam - Mode"), orbit);
    followCameraClass->SetKeyValue(Symbol("NavCam - Target Agent"), String("skiff"));
    followCameraClass->SetKeyValue(Symbol("NavCam - Orbit Offset"), Polar{10.0f, 3.14159265f, 0.6435011f});
    bWritten = WriteObject(folder, kFollowCameraClass, *followCameraClass) && bWritten;
    delete followCameraClass;

    // The pier gate: a trigger three wide, four high and one deep that
    // tells the story's functions who passes.
    PropertySet* const gateClass = new PropertySet();
    gateClass->AddParent(Handle<PropertySet>(Symbol(Trigger::kModuleSetName)));
    gateClass->SetKeyValue(Symbol("Extents Min"), Vector3(-1.5f, 0.0f, -0.5f));
    gateClass->SetKeyValue(Symbol("Extents Max"), Vector3(1.5f, 4.0f, 0.5f));
    gateClass->SetKeyValue(Symbol("Trigger Entered Callback"), String("DemoOnGateEntered"));
    gateClass->SetKeyValue(Symbol("Trigger Exited Callback"), String("DemoOnGateExited"));
    bWritten = WriteObject(folder, kGateClass, *gateClass) && bWritten;
    delete gateClass;

    // The lighthouse's sound: the stone tower's echo, heard where the
    // keeper stands.
    PropertySet* const echoClass = new PropertySet();
    echoClass->AddParent(Handle<PropertySet>(Symbol(SoundKeys::kReverbModuleFile)));
    echoClass->SetKeyValue(SoundKeys::kReverbSnapshot, SoundEventName<1>(Symbol("lighthouse_stone")));
    echoClass->SetKeyValue(SoundKeys::kReverbIntensity, 0.6f);
    bWritten = WriteObject(folder, kEchoClass, *echoClass) && bWritten;
    delete echoClass;

    PropertySet* const earsClass = new PropertySet();
    earsClass->AddParent(Handle<PropertySet>(Symbol(SoundKeys::kListenerModuleFile)));
    earsClass->SetKeyValue(SoundKeys::kListenerAgent, String("keeper"));
    earsClass->SetKeyValue(SoundKeys::kListenerPlayerOrigin, String("keeper"));
    earsClass->SetKeyValue(SoundKeys::kListenerMaxMoveDistance, 2.5f);
    bWritten = WriteObject(folder, kEarsClass, *earsClass) && bWritten;
    delete earsClass;

    // A screen in the lamp room showing the storm, looped and quieter than
    // the module's default; no movie plays in this build, the settings stay.
    PropertySet* const stormScreenClass = new PropertySet();
    stormScreenClass->AddParent(Handle<PropertySet>(Symbol(MoviePlayer::kModuleSetName)));
    stormScreenClass->SetKeyValue(Symbol(MoviePlayer::kMovieNameKey), String("storm_at_sea"));
    stormScreenClass->SetKeyBool(Symbol(MoviePlayer::kLoopingKey), true);
    stormScreenClass->SetKeyValue(Symbol(MoviePlayer::kVolumeScaleKey), 1.5f);
    bWritten = WriteObject(folder, kStormScreenClass, *stormScreenClass) && bWritten;
    delete stormScreenClass;

    // The lighthouse's glow, an after effect not selectable until the story
    // says so.
    PropertySet* const glowClass = new PropertySet();
    glowClass->AddParent(Handle<PropertySet>(Symbol(AgentModules::GetFileName(AgentModules::eAfterEffect))));
    bWritten = WriteObject(folder, kGlowClass, *glowClass) && bWritten;
    delete glowClass;

    // The keeper seen up close in the bottom right corner, through a camera
    // that stays out of the scene's camera layer.
    PropertySet* const cornerCameraClass = new PropertySet();
    cornerCameraClass->AddParent(Handle<PropertySet>(Symbol(kCameraModule)));
    cornerCameraClass->SetKeyValue(Symbol("Field of View"), 50.0f);
    cornerCameraClass->SetKeyValue(Symbol("Clip Plane - Far"), 100.0f);
    bWritten = WriteObject(folder, kCornerCameraClass, *cornerCameraClass) && bWritten;
    delete cornerCameraClass;

    PropertySet* const cornerViewClass = new PropertySet();
    cornerViewClass->AddParent(Handle<PropertySet>(Symbol(AgentModules::GetFileName(AgentModules::eViewport))));
    const RenderKeyGroup& viewportKeys = RenderKeys::ViewportKeys();
    cornerViewClass->SetKeyValue(viewportKeys[RenderKeys::eViewportOrigin],
                                 Vector2(DemoMesh::kCornerViewOrigin, DemoMesh::kCornerViewOrigin));
    cornerViewClass->SetKeyValue(viewportKeys[RenderKeys::eViewportSize],
                                 Vector2(DemoMesh::kCornerViewSize, DemoMesh::kCornerViewSize));
    cornerViewClass->SetKeyValue(viewportKeys[RenderKeys::eViewportCamera], Symbol("keeper_camera"));
    bWritten = WriteObject(folder, kCornerViewClass, *cornerViewClass) && bWritten;
    delete cornerViewClass;
    return bWritten;
}

// "demo_clicks.imap": a left click and the abstract confirm it brings call
// the story's handler methods.
bool WriteInputMappers(const std::string& folder) {
    InputMapper clicks;
    clicks.SetName("demo_clicks");
    clicks.AddEvent(InputCode::kMouseLeftButton, InputEvent::kBegin, "DemoOnClick", InputMapper::kNoControllerOverride);
    clicks.AddEvent(InputCode::kAbstractConfirm, InputEvent::kBegin, "DemoOnConfirm",
                    InputMapper::kNoControllerOverride);
    return WriteObject(folder, "demo_clicks.imap", clicks);
}

} // namespace

// 16 x 16 opaque texels: red, green, blue and white quarters (top left, top
// right, bottom left, bottom right).
bool WritePointerTexture(const std::string& folder) {
    static const uint32_t kQuarters[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
    return DemoMesh::WriteQuarterTexture(folder, "pointer.d3dtx", kQuarters);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_demo_content <folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    Thread::Initialize();
    if (!HandleObjectInfoRegistry::Initialize()) {
        std::fprintf(stderr, "write_demo_content: no handle registry\n");
        return 1;
    }
    // A parent set is kept only when it loads: the folder is mounted, and
    // the classes are written before the scenes that inherit them.
    CreateMasterLocation();
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<DemoContent>/"), String(folder.c_str()), false);
    if (!location || !GetMasterLocation()->AddChild(Symbol("democontent"), 10, location.Get())) {
        std::fprintf(stderr, "write_demo_content: cannot mount \"%s\"\n", folder.c_str());
        return 1;
    }
    // The overlay's chore and dialog handles are described by their folders.
    InstallChoreHandleTypes();
    InstallDialogServices();
    bool bWritten = WriteModules(folder);
    bWritten = WriteClasses(folder) && bWritten;
    bWritten = DemoText::WriteClasses(folder) && bWritten;
    bWritten = DemoText::WriteFont(folder) && bWritten;
    bWritten = DemoChore::WriteLoadingChore(folder) && bWritten;
    bWritten = DemoText::WriteLoadingScreen(folder) && bWritten;
    bWritten = DemoChore::WriteEveningChore(folder) && bWritten;
    bWritten = WriteInputMappers(folder) && bWritten;
    bWritten = WritePointerTexture(folder) && bWritten;
    bWritten = DemoMesh::WriteMeshes(folder) && bWritten;
    bWritten = DemoSound::WriteBanks(folder) && bWritten;
    bWritten = DemoStory::WriteStory(folder) && bWritten;
    bWritten = DemoLegacyDialog::WriteDialogBook(folder) && bWritten;
    bWritten = DemoActing::WriteActing(folder) && bWritten;
    StyleGuide::CreateProjectAutoActingSettings(*location);
    CreateDefaultLanguageDatabaseProperties(*location);
    IdleManager::CreateProjectIdleSettings(*location);
    bWritten = DemoLight::WriteProbes(folder) && bWritten;
    bWritten = DemoParticle::WriteLampGlow(folder) && bWritten;
    bWritten = DemoParticle::WriteLampSparks(folder) && bWritten;
    bWritten = DemoParticle::WriteChimneyEmbers(folder) && bWritten;
    for (const DemoScene& scene : DemoScenes())
        bWritten = WriteScene(folder, scene) && bWritten;
    location = nullptr;
    DestroyAllLocations();
    ClearMasterLocation();
    RemoveDialogServices();
    RemoveChoreHandleTypes();
    HandleObjectInfoRegistry::Shutdown();
    return bWritten ? 0 : 1;
}
