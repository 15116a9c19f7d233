-- Files the way a game uses them: names found through the game's folders,
-- a copy made and removed again, name helpers, and a note added to the save
-- bundle and taken out again.

local tour = {}

function tour.Tour()
    local checks = require("demo_helpers.lua").Checks("files")
    local expect = checks.expect
    expect(FileExists("demo_news.json"), "the news file is found")
    expect(FileExists("any/folder/demo_news.json"), "only the file name is looked up")
    expect(FileExistsGlobal("demo_*.lua"), "wildcards over the game's names")

    expect(FileGetFileName("maps/harbour/pier.scene") == "pier.scene", "file name of a path")
    expect(FileGetExtension("pier.scene") == "scene", "extension")
    expect(FileSetExtension("save.1.bak", ".prop") == "save.1.prop", "extension replaced")
    expect(FileStripExtention("pier.scene") == "pier", "extension stripped")

    FileCopy("demo_news.json", "demo_news_copy.json")
    expect(FileExists("demo_news_copy.json"), "copy made beside its source")
    FileDelete("demo_news_copy.json")
    expect(not FileExists("demo_news_copy.json"), "copy deleted")
    DemoLog("The keeper copies the news and throws the copy away.")

    -- The save bundle: a note is added, fetched, listed with the other
    -- property sets and removed.
    expect(FileExists("demo_save.bundle"), "the save is among the game's files")
    local before = #BundleGetResources("demo_save", "prop")
    local note = BundleCreateResource("demo_save", "notes.prop")
    expect(note ~= nil and BundleCreateResource("demo_save", "notes.prop") == note, "note made once")
    expect(BundleGetResource("demo_save", "notes.prop") == note, "note fetched")
    expect(#BundleGetResources("demo_save", "prop") == before + 1, "note listed")
    expect(BundleRemoveResource("demo_save", "notes.prop"), "note removed")
    expect(#BundleGetResources("demo_save", "prop") == before, "bundle as it was")
    DemoLog("A note is slipped into the save and taken out again; it holds " .. before .. " property set(s).")
    return checks.held
end

return tour
