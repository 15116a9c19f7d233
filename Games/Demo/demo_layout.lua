-- The demo's own resource layout, read the way a game looks at it: its
-- sets and where its files come from. Nothing is changed.

local chapter = {}

function chapter.Play()
    local sets = ResourceSetGetAll()
    local holder = ResourceSetResourceGetLocationID("Demo Game Data", "demo_news.json")
    local archives = ResourceAchiveFind("*")
    DemoLog("The game's files come from " .. #sets .. " resource set(s) and " .. #archives ..
            " archive(s); " .. (holder and "the news is found in one of the game's data locations" or
                                  "the news is found nowhere") .. ".")
end

return chapter
