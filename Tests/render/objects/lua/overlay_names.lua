-- Overlays named as scripts name them: a bare name, a full name, any case,
-- a Symbol or a handle. Anything that names no loaded overlay shows nothing.
-- OverlayShow answers nothing.

-- argument, whether it names the title or banner overlay
local cases = {
    {"title", true}, {"title.overlay", true}, {"TITLE", true}, {Symbol("title.overlay"), true},
    {banner, true}, {"missing", false}, {nil, false}, {{}, false},
}
for i, c in ipairs(cases) do
    expect_eq(select('#', OverlayShow(c[1], true)), 0, "row " .. i)
    expect_eq(OverlayIsShowing(c[1]), c[2], "row " .. i)
end
