-- Files the way a game uses them: names found through the game's folders,
-- a copy made and removed again, name helpers, and paths that try to leave
-- the game's folders.

local tour = {}

local function check(ok, what)
    if not ok then DemoLog("files: FAILED " .. what) end
    return ok
end

function tour.Tour()
    local ok = true
    ok = check(FileExists("demo_news.json"), "the news file is found") and ok
    ok = check(FileExists("any/folder/demo_news.json"), "only the file name is looked up") and ok
    ok = check(FileExistsGlobal("demo_*.lua"), "wildcards over the game's names") and ok

    ok = check(FileGetFileName("maps/harbour/pier.scene") == "pier.scene", "file name of a path") and ok
    ok = check(FileGetExtension("pier.scene") == "scene", "extension") and ok
    ok = check(FileSetExtension("save.1.bak", ".prop") == "save.1.prop", "extension replaced") and ok
    ok = check(FileStripExtention("pier.scene") == "pier", "extension stripped") and ok

    FileCopy("demo_news.json", "demo_news_copy.json")
    local copied = FileExists("demo_news_copy.json")
    ok = check(copied, "copy made beside its source") and ok
    FileDelete("demo_news_copy.json")
    ok = check(not FileExists("demo_news_copy.json"), "copy deleted") and ok

    -- None of these reach a file outside the game's folders.
    local refused = 0
    for _, path in ipairs({ "/etc/passwd", "../_boot.lua", "<User>/../x.txt", "a\0/../b" }) do
        FileDelete(path)
        if not FileExistsGlobal(path) and FileFindFirst(path, "/etc/") == nil then
            refused = refused + 1
        end
    end
    ok = check(refused == 4, "paths outside the game refused") and ok
    ok = check(FileFindFirst("*", "/etc/") == nil, "no listing of a folder the game does not serve") and ok
    ok = check(#BundleGetResources("no_such_save") == 0, "a missing bundle lists nothing") and ok

    -- The demo's save bundle, once the boot script has made it: a note is
    -- added, fetched, listed with the other property sets and removed.
    if FileExists("demo_save.bundle") then
        local before = #BundleGetResources("demo_save", "prop")
        local note = BundleCreateResource("demo_save", "notes.prop")
        ok = check(note ~= nil and BundleCreateResource("demo_save", "notes.prop") == note, "note made once") and ok
        ok = check(BundleGetResource("demo_save", "notes.prop") == note, "note fetched") and ok
        ok = check(#BundleGetResources("demo_save", "prop") == before + 1, "note listed") and ok
        ok = check(BundleRemoveResource("demo_save", "notes.prop"), "note removed") and ok
        ok = check(#BundleGetResources("demo_save", "prop") == before, "bundle as it was") and ok
        DemoLog("files: the save bundle holds " .. before .. " property set(s)")
    end

    DemoLog("files: copy " .. tostring(copied) .. ", " .. refused .. " escaping paths refused")
    if ok then DemoLog("files: all checks held") end
    return ok
end

return tour
