-- Ways a script lets go of what the frames still draw, each run while the
-- harbour is drawn. The test runs frames between the calls; a route that
-- frees an object a frame in flight uses is a use-after-free the sanitizer
-- reports. `route` names the row to run.
local routes = {
    unload_texture = function()
        Unload("boat.d3dtx")
    end,
    reclaim_heap = function()
        MemoryReclaimHeap(1000)
    end,
    reclaim_vram = function()
        MemoryReclaimVram(1000)
    end,
    unload_every_kind = function()
        for _, name in ipairs({"boat.d3dtx", "stairs.d3dtx", "keeper.d3dtx", "boat.d3dmesh", "keeper.d3dmesh",
                               "demo.font", "keeper.skl", "boat_paint.prop"}) do
            Unload(name)
        end
    end,
    revert_texture = function()
        Revert("boat.d3dtx")
    end,
    unload_font = function()
        Unload("demo.font")
    end,
}
local run = routes[route]
assert(run ~= nil, "no route named " .. tostring(route))
ThreadStart(function()
    for _ = 1, frames do
        run()
        WaitForNextFrame()
    end
end)
