-- Resources as a game handles them: the demo's own files found, loaded and
-- named; a scratch object made in memory; a copy written to the user folder
-- and removed again; the sound bank map and a bank, only located.

local tour = {}

function tour.Tour()
    local checks = require("demo_helpers.lua").Checks("resources")
    local check = checks.expect

    check(ResourceExists("demo.prop") == true, "demo.prop exists")
    check(Load("demo.prop") ~= nil, "demo.prop loads")
    check(ResourceIsLoaded("demo.prop") == true, "demo.prop stays loaded")
    check(ResourceGetName("demo.prop") == "demo.prop", "demo.prop keeps its name")
    local holder = ResourceResolveAddressToConcreteLocationID("demo.prop")
    check(holder ~= nil, "a location holds demo.prop")

    local scripts = ResourceGetNames("demo_*.lua")
    local found = false
    for _, name in ipairs(scripts) do
        if name == "demo_resources.lua" then found = true end
    end
    check(found, "the listing finds this tour")

    check(Create("demo_scratch.prop") == true, "a scratch object is made in memory")
    check(ResourceExists("qbcache:demo_scratch.prop") == true, "the scratch object is in the cache")

    if ResourceCopy("demo.prop", "logical:<User>/demo_copy.prop") then
        check(ResourceExists("logical:<User>/demo_copy.prop") == true, "the copy is in the user folder")
        check(ResourceDelete("logical:<User>/demo_copy.prop") == true, "the copy is removed")
        DemoLog("The settings are copied to the player's folder and the copy removed.")
    else
        check(false, "a copy in the user folder")
    end
    -- Sound banks are only located: the sound device reads them itself.
    check(Load("demo.soundeventbankmap") ~= nil, "the sound event bank map loads")
    check(Load("lighthouse_sea.bank") ~= nil, "the lighthouse's bank is located")
    check(ResourceIsLoaded("lighthouse_sea.bank") == true, "the located bank counts as loaded")
    DemoLog("The bank map names the lighthouse's sea bank, found where it lies and left for the sound device.")

    check(ResourceGetLoadingCall() == "", "the loading call is empty")
    return checks.held
end

return tour
