/*
 * Hands seventeen collections of script functions to the script layer in one plain call. Each
 * collection is reached through its own getter, and the code keeps no state: it settles only which
 * collections are registered and in what sequence. Scripts can count on these functions only after
 * the call has run.
 */
#include "GameEngine/scene/SceneScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

// A collection takes two lines: its declaration here and its RegisterScriptCollection call below.
// A declaration alone registers nothing.
DECLARE_SCRIPT_COLLECTION(Scene);
DECLARE_SCRIPT_COLLECTION(Agent);
DECLARE_SCRIPT_COLLECTION(AgentHierarchy);
DECLARE_SCRIPT_COLLECTION(AgentSelection);
DECLARE_SCRIPT_COLLECTION(AgentSpace);
DECLARE_SCRIPT_COLLECTION(AgentProperty);
DECLARE_SCRIPT_COLLECTION(GameLogic);
DECLARE_SCRIPT_COLLECTION(WalkAnimator);
DECLARE_SCRIPT_COLLECTION(MathAgent);
DECLARE_SCRIPT_COLLECTION(Physics);
DECLARE_SCRIPT_COLLECTION(Camera);
DECLARE_SCRIPT_COLLECTION(SaveLoad);
DECLARE_SCRIPT_COLLECTION(WalkBoxes);
DECLARE_SCRIPT_COLLECTION(TextObject);
DECLARE_SCRIPT_COLLECTION(AfterEffect);
DECLARE_SCRIPT_COLLECTION(Shader);
DECLARE_SCRIPT_COLLECTION(Particle);

// The sequence is written out here, so it does not hang on the order in which static objects are
// constructed.
void RegisterSceneScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Scene());
    RegisterScriptCollection(GetScriptCollection_Agent());
    RegisterScriptCollection(GetScriptCollection_AgentHierarchy());
    RegisterScriptCollection(GetScriptCollection_AgentSelection());
    RegisterScriptCollection(GetScriptCollection_AgentSpace());
    RegisterScriptCollection(GetScriptCollection_AgentProperty());
    RegisterScriptCollection(GetScriptCollection_GameLogic());
    RegisterScriptCollection(GetScriptCollection_WalkAnimator());
    RegisterScriptCollection(GetScriptCollection_MathAgent());
    RegisterScriptCollection(GetScriptCollection_Physics());
    RegisterScriptCollection(GetScriptCollection_Camera());
    RegisterScriptCollection(GetScriptCollection_SaveLoad());
    RegisterScriptCollection(GetScriptCollection_WalkBoxes());
    RegisterScriptCollection(GetScriptCollection_TextObject());
    RegisterScriptCollection(GetScriptCollection_AfterEffect());
    RegisterScriptCollection(GetScriptCollection_Shader());
    RegisterScriptCollection(GetScriptCollection_Particle());
}
