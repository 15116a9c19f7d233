-- Run with pier.scene open: "harbour_master" shows "AB BA\nAAA\nB" in
-- title.font, one line a page (height 10; 'A' and 'B' advance 6; the space,
-- stored without area, draws as code 0 and advances 5); "crate" has no
-- text object.
local master = "harbour_master"

local function width(min, max) return max.x - min.x end

local answers = {
    -- what, function, arguments, expected result
    {"pages", TextGetNumPages, {master}, 3},
    {"lines", TextGetNumLines, {master}, 3},
    {"lines of another text", TextGetNumLines, {master, "A\nB\nA\nB"}, 4},
    {"width of another text", TextGetWidth, {master, "AB BA"}, 29},
    {"height of another text", TextGetHeight, {master, "AB"}, 10},
    {"the current page", TextGetCurPage, {master}, 0},
    {"no controller, no advance", TextAdvancePage, {master}, false},
    {"no text object", TextGetNumPages, {"crate"}, nil},
    {"no text object: no width", TextGetWidth, {"crate"}, 0},
    {"no text object: no lines", TextGetNumLines, {"crate"}, 0},
    {"no text object: no advance", TextAdvancePage, {"crate"}, false},
    {"no text object: no controller", TextCreatePlaybackController, {"crate"}, nil},
    {"a newer text has no page table", TextGetPageStart, {master, 0}, nil},
    {"a newer text has no page table: end", TextGetPageEnd, {master, 0}, nil},
    {"a newer text has no line height", TextGetLineHeight, {master}, 0},
}
for _, c in ipairs(answers) do
    expect_eq(c[2](table.unpack(c[3])), c[4], c[1])
end

expect_eq(table.concat(TextGetLines(master), "|"), "AB BA|AAA|B", "the lines of every page")
expect_eq(table.concat(TextGetLines(master, "B\nA"), "|"), "B|A", "the lines of another text")
-- An inline image (the 4 x 4 "sign.d3dtx") stands in its line as 0x1B.
expect_eq(table.concat(TextGetLines(master, "A<sign>B"), "|"), "A\27B", "a line with an image")
expect_eq(width(TextGetExtents(master, "AAA")), 18, "extents of another text")
-- The text's own first page again after the other texts.
expect_eq(width(TextGetExtents(master)), 29, "extents of the first page")
local min, max = TextGetExtents("crate")
expect_eq(string.format("%g %g %g %g", min.x, min.y, max.x, max.y), "0 0 0 0", "extents without a text object")

local pages = {
    -- page asked, current page after
    {2, 2},
    {5, 2},
    {-1, 2},
    {1, 1},
}
for _, c in ipairs(pages) do
    TextSetCurPage(master, c[1])
    expect_eq(TextGetCurPage(master), c[2], "page " .. c[1])
end

-- Without a controller the reveal is whole and the page stays.
TextSetPlaybackController(master, nil)
TextRefreshRenderedText()
expect_eq(TextGetCurPage(master), 1, "page kept")
