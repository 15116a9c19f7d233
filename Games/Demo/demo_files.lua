-- Files the way a game uses them: a copy made and removed again, and a note
-- added to the save bundle and taken out again.

local chapter = {}

function chapter.Play()
    FileCopy("demo_news.json", "demo_news_copy.json")
    FileDelete("demo_news_copy.json")
    DemoLog("The keeper copies the news and throws the copy away.")

    -- The save bundle: a note is added, listed with the other property sets
    -- and removed.
    local before = #BundleGetResources("demo_save", "prop")
    BundleCreateResource("demo_save", "notes.prop")
    local with = #BundleGetResources("demo_save", "prop")
    BundleRemoveResource("demo_save", "notes.prop")
    DemoLog("A note is slipped into the save beside its " .. before .. " property set(s) (" .. with ..
            " then) and taken out again.")
end

return chapter
