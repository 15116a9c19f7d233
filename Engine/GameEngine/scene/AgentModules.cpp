#include "GameEngine/scene/AgentModules.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/Selectable.h"

namespace {

struct ModuleRow {
    const char* mpName;
    const char* mpFileName;
    AgentModules::AttachOperation mpAttach;
};

// In attach order. The owners of the objects install their operations.
ModuleRow gRows[AgentModules::eRowCount] = {
    {"scene agent settings", "module_scene.prop", nullptr},
    {"light", "module_light.prop", nullptr},
    {"camera", Camera::kModuleSetName, &Camera::CreateForAgent},
    {"selectable", Selectable::kModuleSetName, &Selectable::AttachToAgent},
    {"skeleton instance", "module_skeleton.prop", nullptr},
    {"mesh render object", "module_renderable.prop", nullptr},
    {"path-to", "module_path_to.prop", nullptr},
    {"VFX group", "module_vfx_group.prop", nullptr},
    {"navigation camera", "module_nav_cam.prop", nullptr},
    {"text object", "module_text.prop", nullptr},
    {"second-generation text object", "module_text2.prop", nullptr},
    {"rollover", Rollover::kModuleFileName, &Rollover::AttachToAgent},
    {"trigger", "module_trigger.prop", nullptr},
    {"dialog text object", "module_dialog.prop", nullptr},
    {"footsteps (older)", "module_footsteps.prop", nullptr},
    {"footsteps", "module_footsteps2.prop", nullptr},
    {"walk animator", "module_walk_animator.prop", nullptr},
    {"style idles", "module_style.prop", nullptr},
    {"lip sync", "module_lipsync.prop", nullptr},
    {"second-generation lip sync", "module_lipsync.prop", nullptr},
    {"movie player", "module_movieplayer.prop", nullptr},
    {"3D sound", "module_sound_3d.prop", nullptr},
    {"particle emitter", "module_particleemitter.prop", nullptr},
    {"particle affector", "module_particleaffector.prop", nullptr},
    {"sound snapshot", "module_soundsnapshot.prop", nullptr},
    {"sound event emitter", "module_soundevent_emitter.prop", nullptr},
    {"ambience interface", "module_sound_ambience_interface.prop", nullptr},
    {"listener interface", "module_sound_listener_interface.prop", nullptr},
    {"music interface", "module_sound_music_interface.prop", nullptr},
    {"reverb interface", "module_sound_reverb_interface.prop", nullptr},
    {"effects interface", "module_sound_sfx_interface.prop", nullptr},
    {"event preload interface", "module_sound_event_preload_interface.prop", nullptr},
    {"voice speaker", "module_voicespeaker.prop", nullptr},
    {"viewport render object", "module_viewport.prop", nullptr},
    {"after effect", "module_after_effect.prop", nullptr},
    {"light probe", "module_lightprobe.prop", nullptr},
};

// One handle per module file: the second lip-sync row uses the first's.
Handle<PropertySet> gHandles[AgentModules::eRowCount];
Handle<PropertySet> gCursorHandle;

constexpr const char* kNullFileName = "module_null.prop";
constexpr const char* kLogicItemFileName = "module_logicGroup_logicItem_dlgNode.prop";

bool IsValidRow(AgentModules::Row row) { return row >= 0 && row < AgentModules::eRowCount; }

int32_t HandleSlot(AgentModules::Row row) { return row == AgentModules::eLipSync2 ? AgentModules::eLipSync : row; }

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

void AgentModules::InitializeHandles() {
    for (int32_t row = 0; row < eRowCount; ++row) {
        if (HandleSlot(Row(row)) == row)
            PointAt(gHandles[row], gRows[row].mpFileName);
    }
    PointAt(gCursorHandle, Cursor::kSettingsFileName);
    // The lip-sync subsystem's callback of the preference "Enable LipSync
    // 2.0" is added to the preferences here once that subsystem exists.
}

void AgentModules::ReleaseHandles() {
    for (Handle<PropertySet>& handle : gHandles)
        handle.Clear();
    gCursorHandle.Clear();
}

void AgentModules::AttachToAgent(const Ptr<Agent>& agent) {
    if (!agent)
        return;
    for (int32_t row = 0; row < eRowCount; ++row) {
        if (const AttachOperation attach = gRows[row].mpAttach)
            attach(agent, gHandles[HandleSlot(Row(row))]);
    }
}

void AgentModules::WriteDefaultFiles(const Ptr<ResourceConcreteLocation>& location) {
    if (!location)
        return;
    PropertySet empty;
    SaveSet(location, kNullFileName, empty);
    Cursor::WriteDefaultSettings(location);
    WriteLogicItemFile(location);
}

AgentModules::AttachOperation AgentModules::SetAttachOperation(Row row, AttachOperation operation) {
    if (!IsValidRow(row))
        return nullptr;
    const AttachOperation previous = gRows[row].mpAttach;
    gRows[row].mpAttach = operation;
    return previous;
}

const char* AgentModules::GetRowName(Row row) { return IsValidRow(row) ? gRows[row].mpName : nullptr; }

const char* AgentModules::GetFileName(Row row) { return IsValidRow(row) ? gRows[row].mpFileName : nullptr; }

const Handle<PropertySet>& AgentModules::GetHandle(Row row) {
    static const Handle<PropertySet> empty;
    return IsValidRow(row) ? gHandles[HandleSlot(row)] : empty;
}

const Handle<PropertySet>& AgentModules::GetCursorHandle() { return gCursorHandle; }

void* AgentModules::CreateModuleObject(const Ptr<Agent>& agent, const Handle<PropertySet>& module,
                                       MetaClassDescription* type) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    PropertySet* const properties = node ? agent->GetAgentProperties() : nullptr;
    if (!properties || !properties->IsMyParent(module, true))
        return nullptr;
    void* const object = type->New();
    if (object)
        node->AddObjData(object, Symbol(), type);
    return object;
}

void* AgentModules::FindModuleObject(const Agent* agent, MetaClassDescription* type) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData(Symbol(), type) : nullptr;
}
