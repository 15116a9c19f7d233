#pragma once

// Keys of an agent record's scene properties, the agent keys the scene
// writes and the scene agent's key scripts write for the scene (the scene
// module binds the rest by name). Each is the Symbol of its text, made once.

#include "GameEngine/meta/Symbol.h"

namespace SceneKeys {

#define SCENE_KEY(Function, Text)              \
    inline Symbol Function() {                 \
        static const Symbol key(Text);         \
        return key;                            \
    }

SCENE_KEY(LocationInfo, "Scene: Location Info")
SCENE_KEY(StartVisibility, "Scene: Start Visibility")
SCENE_KEY(Transient, "Scene: Transient")
SCENE_KEY(StartPosition, "Scene: Start Position")
// The key's text is spelled this way.
SCENE_KEY(StartRotation, "Scene: Start Quaterion")
SCENE_KEY(Attached, "Scene: Attached")
SCENE_KEY(AttachAgent, "Scene: Attach Agent")
SCENE_KEY(AttachNode, "Scene: Attach Node")
SCENE_KEY(IdleAgentRemap, "Idle Agent Remap")
SCENE_KEY(RuntimeVisible, "Runtime: Visible")
SCENE_KEY(LegacyChoreCameraLayers, "Legacy Chore Camera Layers")
SCENE_KEY(RenderPriority, "Scene Render Priority")
SCENE_KEY(WalkBoxes, "Walk Boxes")

#undef SCENE_KEY

} // namespace SceneKeys
