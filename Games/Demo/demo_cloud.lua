-- Letters with the mainland: the saved evening goes up to the keeper's
-- cloud store, and a chart of the coast may come back as extra content,
-- mounted beside the game's own files. Without a service neither happens,
-- and the keeper says why.

local cloud = {}

-- Two minutes of game time at most for an answer.
local kWaitSteps = 1200
local kWaitStep = 0.1
local kChart = "coast_chart.d3dtx"
local replies = {}

-- A cloud sync reports to a global function by name, with seven answers.
local function Listen(name)
    replies[name] = nil
    _G[name] = function(needsLocalChanges, errorText, failed, conflict, session, lockout, cancelled)
        replies[name] = {failed = failed or conflict, text = errorText}
    end
end

local function Reply(name, started)
    if not started then
        return {failed = true, text = "no cloud store"}
    end
    for _ = 1, kWaitSteps do
        if replies[name] then
            return replies[name]
        end
        Sleep(kWaitStep)
    end
    return {failed = true, text = "no answer"}
end

local function Told(text)
    return text ~= "" and text or "no reason given"
end

function cloud.Play()
    Listen("DemoEveningSynced")
    local evening = Reply("DemoEveningSynced",
                          NetworkAPICloudSyncUserData("evening", {"*.bundle"}, "DemoEveningSynced", true, true))
    if evening.failed then
        DemoLog("The evening stays in the lighthouse: " .. Told(evening.text) .. ".")
    else
        DemoLog("The evening goes up to the keeper's cloud store.")
    end

    Listen("DemoExtrasArrived")
    local extras = Reply("DemoExtrasArrived", NetworkAPICloudSyncContent("extras", false, "DemoExtrasArrived"))
    if extras.failed then
        DemoLog("No chart comes from the mainland: " .. Told(extras.text) .. ".")
    else
        NetworkAPICloudMountContent("extras")
        if Load(kChart) ~= nil then
            DemoLog("A chart of the coast comes from the mainland and hangs in the lamp room.")
        else
            DemoLog("The mainland's parcel holds no chart.")
        end
    end
    DemoLog("The keeper's synced extras folder holds " .. tostring(SyncFsSize("extras")) .. " bytes.")
end

return cloud
