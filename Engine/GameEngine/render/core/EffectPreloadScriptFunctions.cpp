// Effect preload recording and preload packs for scripts.

#include "GameEngine/render/core/EffectPreloadRecorder.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/script/ScriptFunctions.h"

// RenderSetEffectPreloadRecordingEnabled(enable)
SCRIPT_FUNCTION(RenderSetEffectPreloadRecordingEnabled) {
    SetEffectPreloadRecordingEnabled(call.ToBool(1));
    return call.Return();
}

// RenderBeginEffectPreloadRecording(resource): records into a pack beside
// the resource; true when recording runs afterwards.
SCRIPT_FUNCTION(RenderBeginEffectPreloadRecording) {
    return call.ReturnBool(BeginEffectPreloadRecording(ResourceAddressString::ConstructFromText(call.GetText(1))));
}

SCRIPT_FUNCTION(RenderEndEffectPreloadRecording) {
    EndEffectPreloadRecording();
    return call.Return();
}

// RenderEffectPreloadPackage(pack, timeOffset): creates the pack's effects.
SCRIPT_FUNCTION(RenderEffectPreloadPackage) {
    LoadEffectPreloadPack(ResourceAddressString::ConstructFromText(call.GetText(1)), call.OptNumber(2, 0.0f));
    return call.Return();
}

SCRIPT_COLLECTION(EffectPreload,
    SCRIPT_ENTRY(RenderSetEffectPreloadRecordingEnabled),
    SCRIPT_ENTRY(RenderBeginEffectPreloadRecording),
    SCRIPT_ENTRY(RenderEndEffectPreloadRecording),
    SCRIPT_ENTRY(RenderEffectPreloadPackage))
