-- The SaveLoad functions that answer within the call, run with harbour.scene
-- open. Loads and new games happen in a later frame; their tests are in C++.

-- Functions that take no action and give a fixed answer, whatever they get.
local fixed = {
    {"SaveGameIncremental", {"slot", true}, ""},
    {"SetupSaveIndicatorFlipBook", {"book"}, false},
    {"SetupSaveIndicatorSpinner", {1, 2}, false},
    {"SetSaveIndicatorColors", {}, false},
    {"SetupSaveIndicatorDisplay", {"x"}, false},
    {"SaveLoadCreateBanner", {"banner"}, false},
    {"SaveLoadHasAvailableSpace", {1024}, true},
    {"SaveLoadGetSystemWriteOpUnderwayMessage", {}, ""},
    {"CacheSaveGameImage", {"slot"}, nil},
    {"GetSaveGameImage", {"slot"}, nil},
    {"SaveLoadSetSaveDisplayName", {"Chapter One"}, nil},
    {"SaveLoadRemoveUserFiles", {}, nil},
    {"DbgListSaveData", {}, nil},
}
for _, row in ipairs(fixed) do
    local fn, args, expected = row[1], row[2], row[3]
    expect_eq(_G[fn](table.unpack(args)), expected, fn)
end
expect_eq(select("#", CacheSaveGameImage()), 0, "no results")
expect_eq(select("#", GetSaveGameImage()), 1, "one nil")

-- SaveGame: the file part of the name with the extension "bundle".
local names = {
    {"slot", "slot.bundle"},
    {"saves/slot two.sav", "slot two.bundle"},
    {"deep/er/third.bundle", "third.bundle"},
    {"", nil},
    {"saves/", nil},
    -- No file can carry these names: nothing is saved under another.
    {"a\0b", nil},
    {"bell\7", nil},
    {"saves/..", nil},
    {"c:slot", nil},
}
for _, row in ipairs(names) do
    expect_eq(SaveGame(row[1]), row[2], "SaveGame(" .. row[1]:gsub("%c", "?") .. ")")
end
expect_eq(type(IsSaving()), "boolean")

-- SaveGameToBundle fills a bundle without writing it.
expect_eq(SaveGameToBundle("slot"), true, "a bundle made by SaveGame")
expect_eq(SaveGameToBundle("no such bundle"), false)
expect_eq(BundleGetResource("slot", "default.save") ~= nil, true, "the record is in the bundle")

-- Runtime property sets: made by name, the same set on every call, emptied
-- by SaveLoadClearRuntimeProperties.
local tide = SaveLoadGetRuntimeProperties("tide.prop")
PropertyCreate(tide, "Height", "int", 4)
expect_eq(SaveLoadGetRuntimeProperties("tide.prop")["Height"], 4, "the same set")
SaveLoadClearRuntimeProperties()
expect_eq(SaveLoadGetRuntimeProperties("tide.prop")["Height"], nil, "emptied")
expect_eq(SaveLoadGetRuntimeProperties(""), nil, "no name")

-- Brackets: the callback runs once, when the outermost bracket closes; an
-- empty text switches it off.
finished = 0
SetSaveFinishedCallback("finished = finished + 1")
SaveLoadPreSave()
SaveLoadPreSave()
SaveGame("bracketed")
SaveLoadPostSave()
expect_eq(finished, 0, "an inner bracket closed")
SaveLoadPostSave()
expect_eq(finished, 1, "the outer bracket closed")
SaveGame("alone")
expect_eq(finished, 2, "a save is a bracket of its own")
SaveLoadPostSave()
expect_eq(finished, 2, "an unmatched close does nothing")
SetSaveFinishedCallback("")
SaveGame("alone")
expect_eq(finished, 2, "switched off")

-- LoadGame with nothing to load does nothing.
LoadGame(nil)
