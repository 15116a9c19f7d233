-- Wrong arguments, missing resources and the functions kept for other
-- builds: each gives its documented results. "note.tdoc" is stored and never
-- loaded here; SECOND is a folder location outside "<>".
local function results(...) return select("#", ...), ... end
local cases = {
    -- function, arguments, result count, first result
    { Load, {}, 1, nil },
    { Load, { 42 }, 1, nil },
    { Load, { "missing.tdoc" }, 1, nil },
    { LoadWithEncryptionKey, { "missing.tdoc", "key" }, 1, nil },
    { PreLoad, {}, 1, false },
    { PreLoad, { "x.tdoc" }, 1, true },
    { PreloadAsync, { "x.tdoc", 3 }, 1, true },
    { ResourceIsLoaded, { "missing.tdoc" }, 1, false },
    { Save, {}, 1, false },
    { Revert, {}, 1, false },
    { ResourceDelete, { "missing.tdoc" }, 1, false },
    { ResourceCopy, {}, 1, false },
    { ResourceCopy, { "missing.txt", SECOND .. "never.txt" }, 1, false },
    { Create, {}, 1, false },
    { Create, { "notes.unknowntype" }, 1, false },
    { Create, { "locator:notes.tdoc" }, 1, false },
    { ResourceExists, {}, 1, false },
    { ResourceExists, { "" }, 1, false },
    { ResourceExists, { 12 }, 1, false },
    { ResourceExists, { {} }, 1, false },
    { ResourceExists, { "missing.tdoc" }, 1, false },
    { ResourceExists, { "qbcache:note.tdoc" }, 1, false },
    { ResourceGetName, { "missing.tdoc" }, 1, nil },
    { ResourceAddressGetResourceName, { "" }, 1, nil },
    { ResourceAddressGetResourceName, { "qbcache:prefs.prop" }, 1, "prefs.prop" },
    { ResourceResolveAddressToConcreteLocationID, { "missing.txt" }, 1, nil },
    { Unload, { "missing.tdoc" }, 0, nil },
    { _LoadAsync, { "note.tdoc", 2 }, 0, nil },
    { SaveAsJSON, { "note.tdoc" }, 1, false },
    { ResourceGetURL, { "note.tdoc" }, 1, nil },
    { ResourceResolveURLToConcrete, { "note.tdoc" }, 1, nil },
    { ResourceGetURLAsLocal, { "note.tdoc" }, 1, nil },
    { ResourceSetLoadingCall, { "OnLoading" }, 0, nil },
    { ResourceSaveManifest, { "m" }, 0, nil },
    { ResourceLoadManifest, { "m" }, 0, nil },
    { ResourceGetLoadingCall, {}, 1, "" },
    { ResourceOpenUser, { "a", 2 }, 2, "a" },
}
for i, case in ipairs(cases) do
    local count, first = results(case[1](table.unpack(case[2])))
    expect_eq(count, case[3], "case " .. i .. " result count")
    expect_eq(first, case[4], "case " .. i .. " result")
end
expect_eq(ResourceIsLoaded("note.tdoc"), false, "nothing loaded the stored note")
