-- Many executions started in one loop, as a game starts them, then found,
-- stopped and ended by their ids: on probe.dlog "waiting" never completes
-- and "greeting" completes at its first step. Each id answers for its own
-- execution only, whichever others run, were stopped or have ended, and
-- no execution's end reaches another's.

local ended = {}
function on_many_end(id) ended[#ended + 1] = id end
DlgAddCallbackDialogEnd("on_many_end")

local count = 300
local waiting, quick = {}, {}
for i = 1, count do
    waiting[i] = DlgRun("probe.dlog", "waiting")
    quick[i] = DlgRun("probe.dlog", "greeting")
end

local seen = {}
for i = 1, count do
    for _, id in ipairs({waiting[i], quick[i]}) do
        expect_eq(type(id), "number", "run " .. i .. " has an id")
        expect_eq(seen[id], nil, "id " .. tostring(id) .. " is given once")
        seen[id] = true
        expect_eq(DlgIsRunning(id), true, "run " .. i .. " runs")
    end
end

-- Stops of the first, a middle and the last waiting run, with their end
-- callbacks, in an order that is not the order they were made.
local stopped = {waiting[count], waiting[1], waiting[math.floor(count / 2)]}
for _, id in ipairs(stopped) do
    DlgStop(id, true)
    expect_eq(DlgIsRunning(id), false, "a stopped run is gone at once")
end
-- Each stopped run ends as often as the others, and no other run ends.
local times = {}
for _, id in ipairs(ended) do times[id] = (times[id] or 0) + 1 end
expect_eq(times[stopped[1]] ~= nil, true, "a stop ends its run")
for _, id in ipairs(stopped) do
    expect_eq(times[id], times[stopped[1]], "stop of " .. id .. " ends its own run")
end
expect_eq(#ended, #stopped * times[stopped[1]], "no other run ends")
local gone = {}
for _, id in ipairs(stopped) do gone[id] = true end
for i = 1, count do
    if not gone[waiting[i]] then
        expect_eq(DlgIsRunning(waiting[i]), true, "waiting run " .. i .. " still runs")
    end
end

-- One frame ends every quick run; the waiting ones go on.
ended = {}
step_dialogs(1)
local quickEnded = {}
for _, id in ipairs(ended) do
    expect_eq(quickEnded[id], nil, "run " .. id .. " ends once")
    quickEnded[id] = true
end
for i = 1, count do
    expect_eq(quickEnded[quick[i]], true, "quick run " .. i .. " ended")
    expect_eq(DlgIsRunning(quick[i]), false, "quick run " .. i .. " is gone")
end
expect_eq(#ended, count, "only the quick runs ended")
