/*
 * Turns the module sets an agent's properties inherit from into live objects on that agent. Two
 * tables drive it: one gives a property set file name for a module row, the other an ordered list
 * of attach steps, where a step names the row whose handle it is given. InitializeHandles has to
 * run before AttachToAgent, or the steps receive empty handles. Services fill or replace steps
 * through SetAttachOperation. Attach code can use CreateModuleObject to hang an object on the
 * agent's node, where FindModuleObject later finds it by type. Default module sets are also built
 * here, from the same file names.
 */
#include "GameEngine/scene/AgentModules.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationGroups.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/VoiceSpeaker.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/VfxGroup.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/LightProbe.h"
#include "GameEngine/render/objects/MoviePlayer.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentAnimationService.h"
#include "GameEngine/scene/AgentRenderObjects.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/scene/RenderObject_Viewport.h"
#include "GameEngine/scene/SceneModule.h"
#include "GameEngine/scene/SceneObjectSets.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/SoundModules.h"
#include "GameEngine/scene/SoundMusicModules.h"
#include "GameEngine/scene/SoundVoiceModules.h"
#include "GameEngine/scene/SoundPlaybackModules.h"
#include "GameEngine/scene/TextModules.h"
#include "GameEngine/scene/WalkAnimator.h"

namespace {

// The registry's module files, in row order.
constexpr const char* kFileNames[AgentModules::eRowCount] = {
    "module_scene.prop",
    LightInstance::kModuleSetName,
    Camera::kModuleSetName,
    Selectable::kModuleSetName,
    "module_skeleton.prop",
    "module_renderable.prop",
    "module_path_to.prop",
    "module_vfx_group.prop",
    "module_nav_cam.prop",
    "module_text.prop",
    "module_text2.prop",
    Rollover::kModuleFileName,
    "module_trigger.prop",
    "module_dialog.prop",
    "module_footsteps.prop",
    "module_footsteps2.prop",
    "module_walk_animator.prop",
    "module_style.prop",
    Cursor::kSettingsFileName,
    "module_lipsync.prop",
    "module_movieplayer.prop",
    SoundKeys::FileText::kSound3dParams,
    "module_particleemitter.prop",
    "module_particleaffector.prop",
    "module_voicespeaker.prop",
    "module_soundsnapshot.prop",
    "module_soundevent_emitter.prop",
    "module_sound_ambience_interface.prop",
    SoundKeys::FileText::kListenerModule,
    "module_sound_sfx_interface.prop",
    "module_sound_event_preload_interface.prop",
    "module_sound_music_interface.prop",
    SoundKeys::FileText::kReverbModule,
    LightProbe::kModuleSetName,
    AfterEffect::kModuleSetName,
    RenderObject_Viewport::kModuleSetName,
    Animation::kModuleSetName,
};

// Skeletons belong to the chores, which answer through the animation service.
void AttachSkeletonModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    // The service is looked up at each attach and not kept, so one installed after this table was
    // set up is still used.
    if (AgentAnimationService* const animation = Service<AgentAnimationService>::Get())
        animation->AttachSkeleton(agent, module);
}

// Steps and rows are numbered separately. Both lip sync steps share the row eLipSync, and the
// voice speaker's row comes before the sound snapshot's while its step comes after it, so a step
// number must not be used to index the handles or file names.
struct AttachStep {
    const char* mpName;
    AgentModules::Row mRow;
    // Null marks a step that is skipped. AttachToAgent does not ask whether the agent has the
    // module before calling, so that decision is left to the operation, which gets the row's
    // handle to decide with.
    AgentModules::AttachOperation mpAttach;
};

// In step order. The empty steps are filled as their owners' services are
// installed: the scene's path-to, navigation camera and trigger, the sound
// modules' footsteps, and acting's style idles and both lip syncs.
AttachStep gSteps[AgentModules::eStepCount] = {
    {"scene module", AgentModules::eScene, &SceneModule::AttachToAgent},
    {"light", AgentModules::eLight, &AttachLightModule},
    {"camera", AgentModules::eCamera, &Camera::CreateForAgent},
    {"selectable", AgentModules::eSelectable, &Selectable::AttachToAgent},
    {"skeleton instance", AgentModules::eSkeleton, &AttachSkeletonModule},
    {"mesh render object", AgentModules::eRenderable, &AttachMeshRenderObjectModule},
    {"path-to", AgentModules::ePathTo, nullptr},
    {"VFX group", AgentModules::eVfxGroup, &AttachVfxGroupModule},
    {"navigation camera", AgentModules::eNavCam, nullptr},
    {"text object", AgentModules::eText, &ModuleText},
    {"second-generation text object", AgentModules::eText2, &ModuleText2},
    {"rollover", AgentModules::eRollover, &Rollover::AttachToAgent},
    {"trigger", AgentModules::eTrigger, nullptr},
    {"dialog", AgentModules::eDialog, &ModuleDialog},
    {"footsteps (older)", AgentModules::eFootsteps, nullptr},
    {"footsteps", AgentModules::eFootsteps2, nullptr},
    {"walk animator", AgentModules::eWalkAnimator, &WalkAnimator::CreateForAgent},
    {"style idles", AgentModules::eStyle, nullptr},
    {"lip sync", AgentModules::eLipSync, nullptr},
    {"second-generation lip sync", AgentModules::eLipSync, nullptr},
    {"movie player", AgentModules::eMoviePlayer, &AttachMoviePlayerModule},
    {"3D sound", AgentModules::eSound3D, &Sound3dInstance::AttachToAgent},
    {"particle emitter", AgentModules::eParticleEmitter, &AttachParticleEmitterModule},
    {"particle affector", AgentModules::eParticleAffector, &AttachParticleAffectorModule},
    {"sound snapshot", AgentModules::eSoundSnapshot, &SoundSnapshotInstance::AttachToAgent},
    {"sound event emitter", AgentModules::eSoundEventEmitter, &SoundEventEmitterInstance::AttachToAgent},
    {"ambience interface", AgentModules::eAmbienceInterface, &SoundAmbienceInterface::AttachToAgent},
    {"listener interface", AgentModules::eListenerInterface, &SoundListenerInterface::AttachToAgent},
    {"music interface", AgentModules::eMusicInterface, &SoundMusicInterface::AttachToAgent},
    {"reverb interface", AgentModules::eReverbInterface, &SoundReverbInterface::AttachToAgent},
    {"effects interface", AgentModules::eSfxInterface, &SoundSfxInterface::AttachToAgent},
    {"event preload interface", AgentModules::eEventPreloadInterface, &SoundEventPreloadInterface::AttachToAgent},
    {"voice speaker", AgentModules::eVoiceSpeaker, &AttachVoiceSpeakerModule},
    {"viewport render object", AgentModules::eViewport, &AttachViewportModule},
    {"after effect", AgentModules::eAfterEffect, &AfterEffect::AttachToAgent},
    {"light probe", AgentModules::eLightProbe, &AttachLightProbeModule},
};

// Indexed by Row, parallel to kFileNames. The handles are empty before InitializeHandles and again
// after ReleaseHandles.
Handle<PropertySet> gHandles[AgentModules::eRowCount];

// These two files have no row, so no handle is kept for them and GetFileName does not return them.
constexpr const char* kNullFileName = "module_null.prop";
constexpr const char* kLogicItemFileName = "module_logicGroup_logicItem_dlgNode.prop";

// The count itself is rejected too, which lets eRowCount stand for "no row" in GetStepRow.
bool IsValidRow(AgentModules::Row row) { return row >= 0 && row < AgentModules::eRowCount; }

bool IsValidStep(AgentModules::Step step) { return step >= 0 && step < AgentModules::eStepCount; }

void PointAt(Handle<PropertySet>& handle, const char* fileName) {
    handle.SetObject(ResourceAddress::ConstructFromCString(fileName));
}

void SaveSet(const Ptr<ResourceConcreteLocation>& location, const char* fileName, PropertySet& set) {
    LoadPropertySetFromLocation(*location, String(fileName), set, 0);
}

// The dialog node's logic item reads only its run count.
void WriteLogicItemFile(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet item;
    item.SetKeyValue<int32_t>(SettingKeys::kExecutionCount, 0);
    SaveSet(location, kLogicItemFileName, item);
}

} // namespace

// File and handle are matched by index alone, so kFileNames must stay in the order of the Row
// enumeration. With two names swapped, two modules' attach steps would each get the other's set,
// and nothing here would notice.
void AgentModules::InitializeHandles() {
    for (int32_t row = 0; row < eRowCount; ++row)
        PointAt(gHandles[row], kFileNames[row]);
}

// Empties the handles in place: references given out by GetHandle stay valid but now show empty
// handles. The array has static storage, so without this call the handles would keep their
// addresses until static destruction. The step table is left as it is.
void AgentModules::ReleaseHandles() {
    for (Handle<PropertySet>& handle : gHandles)
        handle.Clear();
}

void AgentModules::AttachToAgent(const Ptr<Agent>& agent) {
    if (!agent)
        return;
    // An attach step may run scripts (a camera's push tells the scene's
    // camera-change scripts), and they may destroy the agent.
    const WeakPtr<Agent> alive(agent.Get());
    // The table is read live, so an operation installed while an agent is being attached still
    // runs for that agent if its step has not been reached.
    for (const AttachStep& step : gSteps) {
        // Asked before each step because the Ptr does not keep the agent alive. If a script run by
        // the camera step destroys the agent, the check ahead of the selectable step ends the loop
        // and no later operation is handed a dead agent.
        if (!alive.Get())
            return;
        if (step.mpAttach)
            step.mpAttach(agent, gHandles[step.mRow]);
    }
}

// File names come from kFileNames and constants, not from gHandles, so the code here does not
// depend on InitializeHandles. A null location ends the call before anything is built.
void AgentModules::WriteDefaultFiles(const Ptr<ResourceConcreteLocation>& location) {
    if (!location)
        return;
    PropertySet empty;
    SaveSet(location, kNullFileName, empty);
    Cursor::WriteDefaultSettings(location);
    WriteLogicItemFile(location);
    AnimationGroups::BuildPrimitivePropertySets(*location);
    // The mesh module's parent holds no keys of its own.
    SaveSet(location, RenderObject_Mesh::kModuleParentName, empty);
    // The modules that keep their defaults in their own sets.
    const struct {
        // The row only picks the file name, so the order of entries is free. Rows missing from
        // this list, such as eScene and eSkeleton, get no set from the loop below.
        Row mRow;
        void (*mpBuild)(PropertySet& set);
    } modules[] = {
        {eCamera, &Camera::BuildModuleProperties},
        {eLight, &LightInstance::BuildModuleProperties},
        {eNavCam, &NavCam::BuildModuleProperties},
        {ePathTo, &PathTo::BuildModuleProperties},
        {eTrigger, &Trigger::BuildModuleProperties},
        {eRenderable, &RenderObject_Mesh::BuildModuleProperties},
        {eText, &AddModuleTextKeys},
        {eText2, &AddModuleText2Keys},
        {eDialog, &AddModuleDialogKeys},
        {eMoviePlayer, &MoviePlayer::BuildModuleProperties},
        {eReverbInterface, &SoundReverbInterface::BuildModuleProperties},
        {eListenerInterface, &SoundListenerInterface::BuildModuleProperties},
        {eMusicInterface, &SoundMusicInterface::BuildModuleProperties},
        {eAmbienceInterface, &SoundAmbienceInterface::BuildModuleProperties},
        {eVoiceSpeaker, &VoiceSpeaker::BuildModuleProperties},
        {eEventPreloadInterface, &SoundEventPreloadInterface::BuildModuleProperties},
        {eSfxInterface, &SoundSfxInterface::BuildModuleProperties},
        {eSound3D, &Sound3dInstance::BuildParamsProperties},
        {eSoundSnapshot, &SoundSnapshotInstance::BuildModuleProperties},
        {eSoundEventEmitter, &SoundEventEmitterInstance::BuildModuleProperties},
        {eLightProbe, &LightProbe::BuildModuleProperties},
        {eAfterEffect, &AfterEffect::BuildModuleProperties},
        {eViewport, &RenderObject_Viewport::BuildModuleProperties},
        {eParticleAffector, &ParticleAffector::BuildModuleProperties},
        {eVfxGroup, &VfxGroup::BuildModuleProperties},
        {eParticleEmitter, &ParticleEmitter::BuildModuleProperties},
    };
    for (const auto& module : modules) {
        // A fresh set for each module keeps the keys of one builder out of the next module's set.
        PropertySet set;
        module.mpBuild(set);
        SaveSet(location, kFileNames[module.mRow], set);
    }
    // The 3D sound's own keys, over its distances' set, saved above.
    PropertySet sound3d;
    Sound3dInstance::BuildModuleProperties(sound3d);
    // The 3D sound has two sets: the row eSound3D names the parameter set, while the module file
    // has no row. The parent is given by the row's own file name, so this link and
    // gHandles[eSound3D] mean the same resource.
    sound3d.AddParent(Handle<PropertySet>(Symbol(kFileNames[eSound3D])));
    SaveSet(location, Sound3dInstance::kModuleFileName, sound3d);
    SoundEventPreloadInterface::WriteCommonSet(*location);
}

// Returns the replaced operation so that a caller can put it back later. Passing null switches the
// step off. A null result is ambiguous: the step was empty, or its number was out of range and
// nothing changed. Agents that are already attached are not revisited.
AgentModules::AttachOperation AgentModules::SetAttachOperation(Step step, AttachOperation operation) {
    if (!IsValidStep(step))
        return nullptr;
    const AttachOperation previous = gSteps[step].mpAttach;
    gSteps[step].mpAttach = operation;
    return previous;
}

const char* AgentModules::GetStepName(Step step) { return IsValidStep(step) ? gSteps[step].mpName : nullptr; }

// An invalid step gives eRowCount, which can be passed straight on: GetFileName answers it with
// null and GetHandle with an empty handle.
AgentModules::Row AgentModules::GetStepRow(Step step) { return IsValidStep(step) ? gSteps[step].mRow : eRowCount; }

const char* AgentModules::GetFileName(Row row) { return IsValidRow(row) ? kFileNames[row] : nullptr; }

const Handle<PropertySet>& AgentModules::GetHandle(Row row) {
    // The function returns a reference, so the empty handle for an invalid row has to outlive the
    // call; a local one would leave the caller with a dangling reference.
    static const Handle<PropertySet> empty;
    return IsValidRow(row) ? gHandles[row] : empty;
}

// Membership is inheritance: the agent has the module when the module's set is a parent of its
// agent property set. The runtime set is not asked, and an agent without agent properties has no
// modules.
bool AgentModules::HasModule(const Agent& agent, const Handle<PropertySet>& module) {
    PropertySet* const properties = agent.GetAgentProperties();
    return properties && properties->IsMyParent(module, true);
}

// Makes a new object on each call without looking for an existing one, so calling twice adds two.
// Null means there was no agent, no node, no such module, or that New gave nothing. The type must
// not be null.
void* AgentModules::CreateModuleObject(const Ptr<Agent>& agent, const Handle<PropertySet>& module,
                                       MetaClassDescription* type) {
    // A null agent also gives a null node, so the test below returns before the agent is
    // dereferenced.
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node || !HasModule(*agent, module))
        return nullptr;
    void* const object = type->New();
    // The object is stored under the empty name, leaving its type to tell it apart from other
    // module objects on the node. FindModuleObject must search with the same name and type.
    if (object)
        node->AddObjData(object, Symbol(), type);
    return object;
}

// Looks only at the node's data and does not check HasModule, so an object still on the node is
// found even if the agent's properties no longer inherit the module. The result is untyped: the
// caller casts it to the class that the given type describes.
void* AgentModules::FindModuleObject(const Agent* agent, MetaClassDescription* type) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData(Symbol(), type) : nullptr;
}
