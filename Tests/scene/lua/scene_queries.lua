-- Run with harbour.scene open and lighthouse.scene added after it.
local harbour = SceneFind("harbour")
local lighthouse = SceneFind("lighthouse.scene")
assert(harbour ~= nil, "SceneFind gives the open scene's handle")
assert(lighthouse ~= nil)

-- Which scenes count as active, by every form of argument.
local activity = {
    {"harbour", SceneIsActive("harbour"), true},
    {"harbour.scene", SceneIsActive("harbour.scene"), true},
    {"handle", SceneIsActive(harbour), true},
    {"Symbol", SceneIsActive(StringToSymbol("harbour.scene")), true},
    {"Symbol without extension", SceneIsActive(StringToSymbol("harbour")), false},
    {"shore, referenced only", SceneIsActive("shore"), false},
    {"by name, no extension", SceneIsActiveByName("harbour"), false},
    {"by name, with extension", SceneIsActiveByName("harbour.scene"), true},
    {"by name, never opened", SceneIsActiveByName("attic.scene"), false},
}
for _, row in ipairs(activity) do
    expect_eq(row[2], row[3], row[1])
end

-- Every entry names its own scene, with the flag and without.
for _, flag in ipairs({true, false}) do
    local names = SceneGetActiveSceneNames(flag)
    expect_eq(#names, 2, "two scenes open")
    expect_eq(names[1], "harbour.scene", "first in list order")
    expect_eq(names[2], "lighthouse.scene", "second in list order")
end

-- The referenced scenes of the lighthouse by index.
local shore = SceneFind("shore")
local references = {
    {-1, nil},
    {0, shore},
    {1, nil},
}
for _, row in ipairs(references) do
    expect_eq(SceneGetReferencedScene("lighthouse", row[1]), row[2], "index " .. row[1])
end
expect_eq(SceneGetReferencedScene("lighthouse"), shore, "index 0 by default")
expect_eq(SceneGetReferencedScene("harbour", 0), nil, "the harbour references nothing")

-- Hiding: the bottom scene is the first open scene that is not hidden.
expect_eq(SceneGetBottomScene(), harbour)
expect_eq(SceneIsHidden("harbour"), false)
SceneHide("harbour", true)
expect_eq(SceneIsHidden("harbour"), true)
expect_eq(SceneGetBottomScene(), lighthouse, "the hidden harbour is skipped")
SceneHide("lighthouse", 1)
expect_eq(SceneGetBottomScene(), nil, "every scene hidden")
SceneHide("harbour", false)
SceneHide("lighthouse", nil)
expect_eq(SceneGetBottomScene(), harbour)

-- The scene agent is the record named like the scene.
expect_eq(AgentGetName(SceneGetSceneAgent("harbour")), "harbour.scene")
