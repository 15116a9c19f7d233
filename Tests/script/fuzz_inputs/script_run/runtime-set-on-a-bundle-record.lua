-- A bundle's record made by name, then a runtime property set of that name:
-- the set must not be attached to the record, which would take it for a bundle.
SaveGameToBundle(0.5)
local set = SaveLoadGetRuntimeProperties(0.5)
PropertySet(set, "Tide", 1)
SaveGameToBundle(set)
