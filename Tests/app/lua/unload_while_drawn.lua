-- Ways a script lets go of what the frames still draw, each run while the
-- harbour is drawn: every frame for a while, or in the first frame only
-- (`once`). The test runs the frames; a route that frees an object a frame
-- in flight, the frame being built or the text on screen still uses is a
-- use after free the sanitizer reports. `route` names the row to run.
local function unload_all(names)
    for _, name in ipairs(names) do
        Unload(name)
    end
end
local routes = {
    unload_texture = {run = function() Unload("boat.d3dtx") end},
    reclaim_heap_once = {once = true, run = function() MemoryReclaimHeap(1000) end},
    reclaim_every_frame = {run = function()
        MemoryReclaimHeap(1000)
        MemoryReclaimVram(1000)
    end},
    unload_every_kind = {run = function()
        unload_all({"boat.d3dtx", "stairs.d3dtx", "keeper.d3dtx", "boat.d3dmesh", "keeper.d3dmesh", "demo.font",
                    "keeper.skl", "boat_paint.prop"})
    end},
    revert_texture = {run = function() Revert("boat.d3dtx") end},
    unload_font = {run = function() Unload("demo.font") end},
}
local chosen = routes[route]
assert(chosen ~= nil, "no route named " .. tostring(route))
ThreadStart(function()
    for _ = 1, chosen.once and 1 or frames do
        chosen.run()
        WaitForNextFrame()
    end
end)
