#pragma once

// The agent module registry: an agent has a module (light, camera, trigger,
// text, sound emitter, ...) when its property set has the module's file
// ("module_trigger.prop") among its parents at any depth. One handle per
// module file is pointed at the file at start-up; each new agent is handed
// to every attach step, in step order, and the step creates the module's
// object on the agent when the agent has the module.
// The attach operations belong to the subsystems that own the objects; the
// skeleton step reaches the chores through AgentAnimationService. Main
// thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstdint>

class Agent;
class MetaClassDescription;
class PropertySet;
class ResourceConcreteLocation;

class AgentModules {
public:
    // The registry: one module file per row, each with its own handle.
    enum Row : int32_t {
        eScene,
        eLight,
        eCamera,
        eSelectable,
        eSkeleton,
        eRenderable,
        ePathTo,
        eVfxGroup,
        eNavCam,
        eText,
        eText2,
        eRollover,
        eTrigger,
        eDialog,
        eFootsteps,
        eFootsteps2,
        eWalkAnimator,
        eStyle,
        eCursor,
        eLipSync,
        eMoviePlayer,
        eSound3D,
        eParticleEmitter,
        eParticleAffector,
        eVoiceSpeaker,
        eSoundSnapshot,
        eSoundEventEmitter,
        eAmbienceInterface,
        eListenerInterface,
        eSfxInterface,
        eEventPreloadInterface,
        eMusicInterface,
        eReverbInterface,
        eLightProbe,
        eAfterEffect,
        eViewport,
        eAnimation,
        eRowCount
    };
    static constexpr int32_t kHandleCount = eRowCount;

    // The attach steps, in the order they run. The lip-sync file has two
    // (the older lip sync first); the cursor settings and the animation
    // module's set have none.
    enum Step : int32_t {
        eAttachScene,
        eAttachLight,
        eAttachCamera,
        eAttachSelectable,
        eAttachSkeleton,
        eAttachRenderable,
        eAttachPathTo,
        eAttachVfxGroup,
        eAttachNavCam,
        eAttachText,
        eAttachText2,
        eAttachRollover,
        eAttachTrigger,
        eAttachDialog,
        eAttachFootsteps,
        eAttachFootsteps2,
        eAttachWalkAnimator,
        eAttachStyle,
        eAttachLipSync,
        eAttachLipSync2,
        eAttachMoviePlayer,
        eAttachSound3D,
        eAttachParticleEmitter,
        eAttachParticleAffector,
        eAttachSoundSnapshot,
        eAttachSoundEventEmitter,
        eAttachAmbienceInterface,
        eAttachListenerInterface,
        eAttachMusicInterface,
        eAttachReverbInterface,
        eAttachSfxInterface,
        eAttachEventPreloadInterface,
        eAttachVoiceSpeaker,
        eAttachViewport,
        eAttachAfterEffect,
        eAttachLightProbe,
        eStepCount
    };

    using AttachOperation = void (*)(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

    // Points every row's handle at its file (not loaded). A restart points
    // them again at the same addresses.
    static void InitializeHandles();
    // Empties every handle (shutdown, before the handle registry goes).
    static void ReleaseHandles();
    // Runs every step's attach operation, in order, with its row's handle.
    static void AttachToAgent(const Ptr<Agent>& agent);
    // Saves an empty "module_null.prop", the cursor settings, the dialog
    // node's logic item, the animation groups' sets and the module sets of
    // this layer and those below (camera, light, navigation camera, path-to,
    // trigger, mesh and its parent, the three text modules, movie player,
    // the sound modules, light probe, after effect, viewport and particles),
    // each with its keys at their default values (keys a stored set lacks
    // are added to it).
    static void WriteDefaultFiles(const Ptr<ResourceConcreteLocation>& location);

    // The step's attach operation (null: the step does nothing); the
    // previous one is answered.
    static AttachOperation SetAttachOperation(Step step, AttachOperation operation);
    // What the step attaches ("trigger", "lip sync") and the row whose
    // handle it is given; eRowCount for a step out of range.
    static const char* GetStepName(Step step);
    static Row GetStepRow(Step step);
    // The row's module file and handle.
    static const char* GetFileName(Row row);
    static const Handle<PropertySet>& GetHandle(Row row);

    // For attach operations: when the agent's property set inherits `module`
    // (searched through its parents), a new object of `type` stored among the
    // objects of the agent's node under the empty name; otherwise, or when the
    // heap gives none, null.
    static void* CreateModuleObject(const Ptr<Agent>& agent, const Handle<PropertySet>& module,
                                    MetaClassDescription* type);
    // Whether the agent's property set inherits `module` at any depth.
    static bool HasModule(const Agent& agent, const Handle<PropertySet>& module);
    // The agent's module object of `type`, or null.
    static void* FindModuleObject(const Agent* agent, MetaClassDescription* type);

private:
    AgentModules() = default;
};
