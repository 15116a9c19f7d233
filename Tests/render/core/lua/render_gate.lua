-- The drawing gate as scripts set and read it: frames to skip, raised but
-- never lowered, and the switch.
expect_eq(RenderIsRendering(), true, "drawing at start")
local delays = {
    {3, false, "three frames to skip"},
    {1, false, "a smaller delay keeps the larger"},
    {-2, false, "a negative delay changes nothing"},
    {2.9, false, "truncated"},
}
for i, c in ipairs(delays) do
    expect_eq(select("#", RenderDelay(c[1])), 0, "RenderDelay answers nothing")
    expect_eq(RenderIsRendering(), c[2], c[3])
end
RenderEnable(false)
expect_eq(RenderIsRendering(), false, "switched off")
RenderEnable(nil)
expect_eq(RenderIsRendering(), false, "nil switches off")
RenderEnable(1)
expect_eq(RenderIsRendering(), false, "on, but frames are still to be skipped")
