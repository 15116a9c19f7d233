-- The runtime property set named as a scene that is open: the scene's record
-- must not be handed out as a property set.
SceneOpen("harbour")
WaitForNextFrame()
local set = SaveLoadGetRuntimeProperties("harbour.scene")
PropertySet(set, "Tide", 1)
PropertyCreate(set, "Moon", "int", 2)
for _, key in ipairs({"Tide", "Moon"}) do local _ = set and set[key] end
