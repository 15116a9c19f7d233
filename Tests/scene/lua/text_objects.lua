-- Run with pier.scene open (see TextScriptTest.cpp): both agents show
-- "AB BA\nAAA\nB" (11 characters) in title.font (height 10), one line a
-- page, "harbour_master" in a newer text object, "lamp" in an older one.

for _, agent in ipairs({"harbour_master", "lamp"}) do
    expect_eq(TextGetNumPages(agent), 3, agent .. ": pages")
    -- 'A' and 'B' advance 6, the space 5; the older object's height of a
    -- line is negative and answered as its size.
    expect_eq(TextGetWidth(agent, "AB BA"), 29, agent .. ": the width of another text")
    expect_eq(TextGetHeight(agent, "AB"), 10, agent .. ": the height of another text")

    -- Without a controller the playback has reached page 0.
    TextSetCurPage(agent, 1)
    expect_eq(TextGetCurPage(agent), 1, agent .. ": page set")
    expect_eq(TextAdvancePage(agent), false, agent .. ": no controller, no advance")
    expect_eq(TextGetCurPage(agent), 0, agent .. ": the page the playback has reached")

    local controller = TextCreatePlaybackController(agent)
    expect_eq(controller_name(controller), Symbol("ScriptTextPBC_" .. agent), agent .. ": the controller's name")
    expect_eq(TextAdvancePage(agent), true, agent .. ": the text holds the new controller")
    -- An argument that holds no controller changes nothing.
    TextSetPlaybackController(agent, nil)
    expect_eq(TextAdvancePage(agent), true, agent .. ": the controller kept")
end

-- The page table of the older object: each page ends where the next one
-- starts; the last ends at the last character. Outside 0 to pages - 1: nil.
local pages = TextGetNumPages("lamp")
expect_eq(TextGetPageStart("lamp", 0), 0, "the first page starts the text")
expect_eq(TextGetPageEnd("lamp", pages - 1), 10, "the last page ends the text")
for page = 0, pages - 2 do
    expect_eq(TextGetPageEnd("lamp", page) + 1, TextGetPageStart("lamp", page + 1), "the end of page " .. page)
end
for _, page in ipairs({-1, pages, pages + 1, 1000000}) do
    expect_eq(TextGetPageStart("lamp", page), nil, "the start of page " .. page)
    expect_eq(TextGetPageEnd("lamp", page), nil, "the end of page " .. page)
end

-- Questions one object answers and the other does not.
local function corners(min, max)
    return string.format("%g %g %g %g", min.x, min.y, max.x, max.y)
end
expect_eq(corners(TextGetExtents("lamp")), "0 0 0 0", "an older text has no extents")
expect_eq(TextGetLineHeight("lamp"), 10, "the older text's line height")
-- An older text's lines keep the line ends that ended them.
expect_eq(table.concat(TextGetLines("lamp"), "|"), "AB BA\n|AAA\n|B", "the older text's lines")
expect_eq(table.concat(TextGetLines("lamp", "B\nA"), "|"), "B\n|A", "the lines of another text")
expect_eq(TextGetNumLines("lamp", "A\nB\nA\nB"), 4, "the line count of another text")
