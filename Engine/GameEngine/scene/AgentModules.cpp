#include "GameEngine/scene/AgentModules.h"

#include "GameEngine/app/services/EnginePreferences.h"
#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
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
    AgentModules::DefaultFileWriter mpWriter;
};

// In attach order. The owners of the objects install their operations.
ModuleRow gRows[AgentModules::eRowCount] = {
    {"scene agent settings", "module_scene.prop", nullptr, nullptr},
    {"light", "module_light.prop", nullptr, nullptr},
    {"camera", Camera::kModuleSetName, &Camera::CreateForAgent, nullptr},
    {"selectable", Selectable::kModuleSetName, &Selectable::AttachToAgent, nullptr},
    {"skeleton instance", "module_skeleton.prop", nullptr, nullptr},
    {"mesh render object", "module_renderable.prop", nullptr, nullptr},
    {"path-to", "module_path_to.prop", nullptr, nullptr},
    {"VFX group", "module_vfx_group.prop", nullptr, nullptr},
    {"navigation camera", "module_nav_cam.prop", nullptr, nullptr},
    {"text object", "module_text.prop", nullptr, nullptr},
    {"second-generation text object", "module_text2.prop", nullptr, nullptr},
    {"rollover", Rollover::kModuleFileName, &Rollover::AttachToAgent, nullptr},
    {"trigger", "module_trigger.prop", nullptr, nullptr},
    {"dialog text object", "module_dialog.prop", nullptr, nullptr},
    {"footsteps (older)", "module_footsteps.prop", nullptr, nullptr},
    {"footsteps", "module_footsteps2.prop", nullptr, nullptr},
    {"walk animator", "module_walk_animator.prop", nullptr, nullptr},
    {"style idles", "module_style.prop", nullptr, nullptr},
    {"lip sync", "module_lipsync.prop", nullptr, nullptr},
    {"second-generation lip sync", "module_lipsync.prop", nullptr, nullptr},
    {"movie player", "module_movieplayer.prop", nullptr, nullptr},
    {"3D sound", "module_sound_3d.prop", nullptr, nullptr},
    {"particle emitter", "module_particleemitter.prop", nullptr, nullptr},
    {"particle affector", "module_particleaffector.prop", nullptr, nullptr},
    {"sound snapshot", "module_soundsnapshot.prop", nullptr, nullptr},
    {"sound event emitter", "module_soundevent_emitter.prop", nullptr, nullptr},
    {"ambience interface", "module_sound_ambience_interface.prop", nullptr, nullptr},
    {"listener interface", "module_sound_listener_interface.prop", nullptr, nullptr},
    {"music interface", "module_sound_music_interface.prop", nullptr, nullptr},
    {"reverb interface", "module_sound_reverb_interface.prop", nullptr, nullptr},
    {"effects interface", "module_sound_sfx_interface.prop", nullptr, nullptr},
    {"event preload interface", "module_sound_event_preload_interface.prop", nullptr, nullptr},
    {"voice speaker", "module_voicespeaker.prop", nullptr, nullptr},
    {"viewport render object", "module_viewport.prop", nullptr, nullptr},
    {"after effect", "module_after_effect.prop", nullptr, nullptr},
    {"light probe", "module_lightprobe.prop", nullptr, nullptr},
};

// One handle per module file: the second lip-sync row uses the first's.
Handle<PropertySet> gHandles[AgentModules::eRowCount];
Handle<PropertySet> gCursorHandle;

constexpr const char* kNullFileName = "module_null.prop";
constexpr const char* kLogicItemFileName = "module_logicGroup_logicItem_dlgNode.prop";
constexpr const char* kExecutionCountKey = "Execution Count";

bool IsValidRow(AgentModules::Row row) { return row >= 0 && row < AgentModules::eRowCount; }

// Stores the row's operation and answers the one it replaced.
template <class Operation>
Operation ReplaceRowField(AgentModules::Row row, Operation ModuleRow::*field, Operation operation) {
    if (!IsValidRow(row))
        return nullptr;
    const Operation previous = gRows[row].*field;
    gRows[row].*field = operation;
    return previous;
}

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
    item.SetKeyValue<int32_t>(Symbol(kExecutionCountKey), 0);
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
    for (const ModuleRow& row : gRows) {
        if (row.mpWriter)
            row.mpWriter(location);
    }
}

AgentModules::AttachOperation AgentModules::SetAttachOperation(Row row, AttachOperation operation) {
    return ReplaceRowField(row, &ModuleRow::mpAttach, operation);
}

AgentModules::AttachOperation AgentModules::GetAttachOperation(Row row) {
    return IsValidRow(row) ? gRows[row].mpAttach : nullptr;
}

AgentModules::DefaultFileWriter AgentModules::SetDefaultFileWriter(Row row, DefaultFileWriter writer) {
    return ReplaceRowField(row, &ModuleRow::mpWriter, writer);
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
