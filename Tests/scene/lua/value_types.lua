-- With the engine started, PropertyCreate knows every value type by its name
-- before engine code has used it, and refuses agents, scenes, resources and
-- interfaces by name, making nothing.
local made = {
    "DCArray<int>",
    "DCArray<Symbol>",
    "DCArray<unsigned__int64>",
    "Set<int,less<int>>",
    "Map<String,String,less<String>>",
    "LocationInfo",
    "AnimOrChore",
    "Handle<Scene>",
    "List<Handle<Scene>>",
    "Vector3",
}
for i, name in ipairs(made) do
    local key = "Value " .. i
    expect_no_report("ScriptError", function() PropertyCreate("deckhand", key, name) end, name)
    expect_eq(PropertyGetKeyType("deckhand", key), StringToSymbol(name), "type of " .. name)
end

local refused = {"Agent", "Scene", "ContainerInterface", "K3Texture", "Chore"}
for _, name in ipairs(refused) do
    expect_report("ScriptError", name .. " is not a value type", function()
        PropertyCreate("deckhand", "Refused", name)
    end, name)
    expect_eq(PropertyExists("deckhand", "Refused"), false, "no key of " .. name)
    expect_eq(PropertyGet("deckhand", "Refused"), nil)
    expect_report("ScriptError", name .. " is not a value type", function()
        PropertyCreate("deckhand", "Trade", name)
    end, name)
    expect_eq(PropertyGet("deckhand", "Trade"), "deckhand", "the key keeps its value against " .. name)
end

-- Stored sets: a container of values read before engine code used its type,
-- and an agent refused (the file does not load).
local slots = PropertyGet("slots", "Slots")
expect_eq(ContainerGetNumElements(slots), 3)
expect_eq(ContainerGetElement(slots, 1), -8)
expect_eq(PropertyGet("stowaway", "Slots"), nil)
