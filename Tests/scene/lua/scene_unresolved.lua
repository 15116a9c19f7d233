-- No scene is open and "attic" names none: every query gives its empty
-- answer and every request changes nothing.
local empty = {
    {"SceneIsHidden", SceneIsHidden("attic"), nil},
    {"SceneFind", SceneFind("attic"), nil},
    {"SceneGetReferencedScene", SceneGetReferencedScene("attic", 0), nil},
    {"SceneGetSceneAgent", SceneGetSceneAgent("attic"), nil},
    {"SceneGetAgentSceneProps", SceneGetAgentSceneProps("attic", "boat"), nil},
    {"SceneGetAgentScenePropNames", SceneGetAgentScenePropNames("attic", "boat"), nil},
    {"SceneGetAgentAttachAgent", SceneGetAgentAttachAgent("attic", "boat"), nil},
    {"SceneIsActive", SceneIsActive("attic"), false},
    {"SceneIsActiveByName", SceneIsActiveByName("attic.scene"), false},
    {"SceneGetAgents", #SceneGetAgents("attic"), 0},
    {"SceneGetAgentNames", #SceneGetAgentNames("attic"), 0},
    {"SceneGetActiveSceneNames", #SceneGetActiveSceneNames(), 0},
    {"SceneGetBottomScene", SceneGetBottomScene(), nil},
    {"SceneGetCamera", SceneGetCamera("attic"), nil},
    {"SceneGetSceneCamera", SceneGetSceneCamera("attic"), nil},
    {"SceneGetSelectableAgents", #SceneGetSelectableAgents("attic"), 0},
    {"SceneGetSelectableAgentsInCamera", #SceneGetSelectableAgentsInCamera("attic", "camera"), 0},
}
for _, row in ipairs(empty) do
    expect_eq(row[2], row[3], row[1])
end
SceneHide("attic", true)
SceneDeleteAgent("attic", "boat")
SceneRestoreAllAgents("attic")
