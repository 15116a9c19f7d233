#pragma once

// The agent modules: an agent has a module (light, camera, trigger, text,
// sound emitter, ...) when its property set has the module's file
// ("module_trigger.prop") among its parents at any depth. One handle per
// module file is pointed at the file at start-up; each new agent is handed
// to every module's attach operation, in table order, and the operation
// creates the module's object on the agent when the agent has the module.
// The attach operations belong to the subsystems that own the objects: a
// subsystem installs its own with SetAttachOperation. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstdint>

class Agent;
class MetaClassDescription;
class PropertySet;
class ResourceConcreteLocation;

class AgentModules {
public:
    // The rows of the attach table, in attach order. The lip-sync file has
    // two rows: the older lip sync first, then the second generation.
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
        eLipSync,
        eLipSync2,
        eMoviePlayer,
        eSound3D,
        eParticleEmitter,
        eParticleAffector,
        eSoundSnapshot,
        eSoundEventEmitter,
        eAmbienceInterface,
        eListenerInterface,
        eMusicInterface,
        eReverbInterface,
        eSfxInterface,
        eEventPreloadInterface,
        eVoiceSpeaker,
        eViewport,
        eAfterEffect,
        eLightProbe,
        eRowCount
    };
    // Module files with a handle: one per attach row (the lip-sync rows share
    // one) and "module_cursor.prop", which has no attach operation.
    static constexpr int32_t kHandleCount = 36;

    using AttachOperation = void (*)(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

    // Points every module handle at its file (not loaded). A restart points
    // them again at the same addresses.
    static void InitializeHandles();
    // Empties every module handle (shutdown, before the handle registry goes).
    static void ReleaseHandles();
    // Runs every row's attach operation, in order, with the row's handle.
    static void AttachToAgent(const Ptr<Agent>& agent);
    // Saves an empty "module_null.prop", the cursor settings and the dialog
    // node's logic item, each with its keys at their default values.
    static void WriteDefaultFiles(const Ptr<ResourceConcreteLocation>& location);

    // The row's attach operation (null: the module does nothing yet); the
    // previous one is answered.
    static AttachOperation SetAttachOperation(Row row, AttachOperation operation);
    // What the row attaches ("trigger", "lip sync"), and its module file.
    static const char* GetRowName(Row row);
    static const char* GetFileName(Row row);
    // The row's module handle; the cursor settings have their own.
    static const Handle<PropertySet>& GetHandle(Row row);
    static const Handle<PropertySet>& GetCursorHandle();

    // For attach operations: when the agent's property set inherits `module`
    // (searched through its parents), a new object of `type` stored among the
    // objects of the agent's node under the empty name; otherwise, or when the
    // heap gives none, null.
    static void* CreateModuleObject(const Ptr<Agent>& agent, const Handle<PropertySet>& module,
                                    MetaClassDescription* type);
    // The agent's module object of `type`, or null.
    static void* FindModuleObject(const Agent* agent, MetaClassDescription* type);

private:
    AgentModules() = default;
};
