// The Shader and light-group script functions: how one agent's mesh is
// drawn, steered by the keys its mesh render object listens to or by
// texture overrides in the object's material instances.
//
// Texture keys are named after a texture: "<name> - Move U" and the like on
// the agent's own set, which the materials that rename their transform
// components to those names follow. Overrides live in the material
// instances only: they are not written to any set, so they are not saved.
//
// No function raises a Lua error: a missing agent, mesh object, set or
// loadable texture makes a function do nothing. An agent that is not there
// and numbers and texts that are not are reported. Main thread only.

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/K3MaterialInstance.h"
#include "GameEngine/render/objects/RenderObjectKeys.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/SuffixedSymbol.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace ShaderScript {

constexpr const char kTextureExtension[] = ".d3dtx";
// The slot usage bit ShaderOverrideAllTextures picks.
constexpr int32_t kOverrideAllUsageBit = 0;

// A light's groups, kept in the agent's base set.
const Symbol& LightGroupsKey() {
    static const Symbol key("Light Groups");
    return key;
}

// The texture name argument `arg` stands for. A text loses its extension
// only when that is exactly ".d3dtx"; a handle or Symbol names the loaded
// texture, whose name loses whatever follows its last ".". False for a
// texture that cannot be loaded. Built in a String: any length is whole.
bool ReadTextureName(const ScriptCall& call, int arg, String& out) {
    if (call.IsStringValue(arg)) {
        out = call.ToText(arg);
        const size_t dot = out.rfind('.');
        if (dot != String::npos && out.compare(dot, String::npos, kTextureExtension) == 0)
            out.resize(dot);
        return true;
    }
    const Handle<K3Texture> handle = call.GetHandleOf<K3Texture>(arg);
    const K3Texture* const texture = handle.IsEmpty() ? nullptr : handle.Get();
    if (!texture)
        return false;
    out = texture->mName;
    const size_t dot = out.rfind('.');
    if (dot != String::npos)
        out.resize(dot);
    return true;
}

// Writes the texture's key "<texture> - <suffix>" on the agent's own set, made
// there when missing; the key's callbacks run as for any change.
template <class T>
int WriteTextureKey(ScriptCall& call, const char* suffix, const T& value) {
    Agent* const agent = call.GetAgent(1);
    String name;
    if (!ReadTextureName(call, 2, name) || !agent)
        return call.Return();
    if (PropertySet* const properties = agent->GetAgentProperties())
        properties->SetKeyValue(MakeSuffixedSymbol(Symbol(name), suffix), value);
    return call.Return();
}

// The number of argument 3 written the same way: one that is none (or
// missing) writes 0, silently; NaN is reported and writes nothing (a texture
// transform of no number draws nothing sane).
int WriteTextureNumberKey(ScriptCall& call, const char* suffix, const char* what) {
    float value = 0.0f;
    if (!call.ToNumberNotNaN(3, what, value))
        return call.Return();
    return WriteTextureKey(call, suffix, value);
}

RenderObject_Mesh* FindMeshObject(const Agent* agent) {
    const Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_Mesh>() : nullptr;
}

// The agent's base set's "Light Groups" with the group added or taken
// away; written back only when that changed the set.
int ChangeLightGroups(ScriptCall& call, bool bAdd) {
    Agent* const agent = call.GetAgent(1);
    const Symbol group(call.GetText(2));
    const Handle<PropertySet> handle = agent ? agent->GetBaseProperties() : Handle<PropertySet>();
    PropertySet* const base = handle.IsEmpty() ? nullptr : handle.Get();
    if (!base)
        return call.Return();
    Set<Symbol> groups;
    base->GetKeyValue(LightGroupsKey(), groups, 1);
    const bool bChanged = bAdd ? groups.insert(group).second : groups.erase(group) > 0;
    if (bChanged)
        base->SetKeyValue(LightGroupsKey(), groups);
    return call.Return();
}

// The swap of ShaderSwapTexture and ShaderOverrideTexture: arguments
// agent, old texture, new texture.
int SwapTexture(ScriptCall& call) {
    Agent* const agent = call.GetAgent(1);
    const Symbol oldName = call.GetHandleOf<K3Texture>(2).GetObjectName();
    const Handle<K3Texture> replacement = call.GetHandleOf<K3Texture>(3);
    if (replacement.IsEmpty() || !replacement.Get())
        return call.Return();
    if (RenderObject_Mesh* const mesh = FindMeshObject(agent))
        mesh->OverrideTextureByName(replacement, oldName);
    return call.Return();
}

} // namespace ShaderScript

// LightAddGroup(agent, group)
SCRIPT_FUNCTION(LightAddGroup) { return ShaderScript::ChangeLightGroups(call, true); }

// LightRemoveGroup(agent, group)
SCRIPT_FUNCTION(LightRemoveGroup) { return ShaderScript::ChangeLightGroups(call, false); }

// ShaderSetLightGroup(agent, group [, inBaseSet]): every material of the
// agent's mesh lit by the group, in the base set (default) or the agent's
// own. The flag counts only as the third of exactly three arguments.
SCRIPT_FUNCTION(ShaderSetLightGroup) {
    Agent* const agent = call.GetAgent(1);
    const Symbol group(call.GetText(2));
    const bool bInBaseSet = call.Count() == 3 ? call.ToBool(3) : true;
    RenderObject_Mesh* const mesh = ShaderScript::FindMeshObject(agent);
    if (!mesh)
        return call.Return();
    Handle<PropertySet> base;
    if (bInBaseSet)
        base = agent->GetBaseProperties();
    PropertySet* const target = bInBaseSet ? (base.IsEmpty() ? nullptr : base.Get()) : agent->GetAgentProperties();
    if (!target)
        return call.Return();
    const Symbol key = RenderKeys::MeshKeys()[RenderKeys::eLightingGroups];
    Map<Symbol, Symbol> groups;
    target->GetKeyValue(key, groups, 1);
    mesh->EnsureMeshInstances();
    for (int32_t i = 0; i < mesh->GetMaterialInstanceCount(); ++i)
        groups[mesh->GetMaterialInstance(i).mName] = group;
    target->SetKeyValue(key, groups);
    return call.Return();
}

// ShaderSetMoveU(agent, texture, value) and its siblings: the texture's
// transform component on the agent's own set.
SCRIPT_FUNCTION(ShaderSetMoveU) { return ShaderScript::WriteTextureNumberKey(call, "Move U", "offset"); }
// ShaderSetMoveV(agent, texture, value)
SCRIPT_FUNCTION(ShaderSetMoveV) { return ShaderScript::WriteTextureNumberKey(call, "Move V", "offset"); }
// ShaderSetScaleU(agent, texture, value)
SCRIPT_FUNCTION(ShaderSetScaleU) { return ShaderScript::WriteTextureNumberKey(call, "Scale U", "scale"); }
// ShaderSetScaleV(agent, texture, value)
SCRIPT_FUNCTION(ShaderSetScaleV) { return ShaderScript::WriteTextureNumberKey(call, "Scale V", "scale"); }
// ShaderSetRotate(agent, texture, value)
SCRIPT_FUNCTION(ShaderSetRotate) { return ShaderScript::WriteTextureNumberKey(call, "Rotate", "rotation"); }

// ShaderHideTexture(agent, texture, hide): the texture's visibility, the
// opposite of hide.
SCRIPT_FUNCTION(ShaderHideTexture) { return ShaderScript::WriteTextureKey(call, "Visible", !call.ToBool(3)); }

// ShaderSwapTexture(agent, old, new): every slot whose mesh texture is the
// old one draws the new one. Nothing when the new one cannot be loaded.
SCRIPT_FUNCTION(ShaderSwapTexture) { return ShaderScript::SwapTexture(call); }

// ShaderOverrideTexture(agent, old, new): as ShaderSwapTexture.
SCRIPT_FUNCTION(ShaderOverrideTexture) { return ShaderScript::SwapTexture(call); }

// ShaderOverrideAllTextures(agent, new): every slot of the usage the
// materials mark with bit 0 draws the new texture.
SCRIPT_FUNCTION(ShaderOverrideAllTextures) {
    Agent* const agent = call.GetAgent(1);
    const Handle<K3Texture> replacement = call.GetHandleOf<K3Texture>(2);
    if (replacement.IsEmpty() || !replacement.Get())
        return call.Return();
    if (RenderObject_Mesh* const mesh = ShaderScript::FindMeshObject(agent))
        mesh->OverrideTextureByFlag(replacement, ShaderScript::kOverrideAllUsageBit);
    return call.Return();
}

// ShaderRestoreAllTextures(agent): every override is dropped.
SCRIPT_FUNCTION(ShaderRestoreAllTextures) {
    if (RenderObject_Mesh* const mesh = ShaderScript::FindMeshObject(call.GetAgent(1)))
        mesh->ClearAllTextureOverrides();
    return call.Return();
}

// ShaderSetAlphaBuffer(agent, alpha): the mesh's constant alpha on the
// agent's own set (an alpha that is no number is 0); nothing for an agent
// without a mesh object, nor for a NaN alpha (reported).
SCRIPT_FUNCTION(ShaderSetAlphaBuffer) {
    Agent* const agent = call.GetAgent(1);
    float alpha = 0.0f;
    const bool bAlpha = call.ToNumberNotNaN(2, "alpha", alpha);
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (bAlpha && properties && ShaderScript::FindMeshObject(agent))
        properties->SetKeyValue(RenderKeys::MeshKeys()[RenderKeys::eConstantAlpha], alpha);
    return call.Return();
}

// Inert here: light maps, alpha buffers, render scale and toon outlines
// have nothing behind them. They answer as games expect.
SCRIPT_FUNCTION(ShaderRestoreAllTexturesFromTable) { return call.Return(); }
SCRIPT_FUNCTION(ShaderOverrideLightMapTextures) { return call.Return(); }
SCRIPT_FUNCTION(ShaderOverrideLightMapTexturesInScene) { return call.Return(); }
SCRIPT_FUNCTION(ShaderOverrideLightMapTexture) { return call.Return(); }
SCRIPT_FUNCTION(ShaderGetAverageAlphaBuffer) { return call.ReturnNumber(1.0f); }
SCRIPT_FUNCTION(ShaderAdjustAlphaBuffer) { return call.Return(); }
SCRIPT_FUNCTION(ShaderSetRenderScale) { return call.Return(); }
SCRIPT_FUNCTION(ShaderSetToonOutlineColor) { return call.Return(); }
SCRIPT_FUNCTION(ShaderOverrideAllToonOutlineColors) { return call.Return(); }
SCRIPT_FUNCTION(ShaderRestoreAllToonOutlineColorsFromTable) { return call.Return(); }

SCRIPT_COLLECTION(Shader,
    SCRIPT_ENTRY(LightAddGroup),
    SCRIPT_ENTRY(LightRemoveGroup),
    SCRIPT_ENTRY(ShaderSetLightGroup),
    SCRIPT_ENTRY(ShaderSetMoveU),
    SCRIPT_ENTRY(ShaderSetMoveV),
    SCRIPT_ENTRY(ShaderSetScaleU),
    SCRIPT_ENTRY(ShaderSetScaleV),
    SCRIPT_ENTRY(ShaderSetRotate),
    SCRIPT_ENTRY(ShaderHideTexture),
    SCRIPT_ENTRY(ShaderSwapTexture),
    SCRIPT_ENTRY(ShaderOverrideTexture),
    SCRIPT_ENTRY(ShaderOverrideAllTextures),
    SCRIPT_ENTRY(ShaderRestoreAllTextures),
    SCRIPT_ENTRY(ShaderRestoreAllTexturesFromTable),
    SCRIPT_ENTRY(ShaderOverrideLightMapTextures),
    SCRIPT_ENTRY(ShaderOverrideLightMapTexturesInScene),
    SCRIPT_ENTRY(ShaderOverrideLightMapTexture),
    SCRIPT_ENTRY(ShaderSetAlphaBuffer),
    SCRIPT_ENTRY(ShaderGetAverageAlphaBuffer),
    SCRIPT_ENTRY(ShaderAdjustAlphaBuffer),
    SCRIPT_ENTRY(ShaderSetRenderScale),
    SCRIPT_ENTRY(ShaderSetToonOutlineColor),
    SCRIPT_ENTRY(ShaderOverrideAllToonOutlineColors),
    SCRIPT_ENTRY(ShaderRestoreAllToonOutlineColorsFromTable))
