-- Resources as a game handles them: the demo's own files found, loaded and
-- named; a scratch object made in memory; a copy written to the user folder
-- and removed again; a name that tries to leave its folder refused.

local tour = {}

function tour.Tour()
    local held = true
    local function check(ok, what)
        if not ok then
            DemoLog("resources: " .. what .. " did not hold")
            held = false
        end
    end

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
    DemoLog("resources: " .. #scripts .. " demo scripts listed, " .. #ResourceGetSymbols("*.prop") .. " property files")

    check(Create("demo_scratch.prop") == true, "a scratch object is made in memory")
    check(Create("demo_scratch.prop") == false, "a second scratch object of that name is refused")
    check(ResourceExists("qbcache:demo_scratch.prop") == true, "the scratch object is in the cache")

    if ResourceCopy("demo.prop", "logical:<User>/demo_copy.prop") then
        check(ResourceExists("logical:<User>/demo_copy.prop") == true, "the copy is in the user folder")
        check(ResourceDelete("logical:<User>/demo_copy.prop") == true, "the copy is removed")
        DemoLog("resources: demo.prop copied to the user folder and removed again")
    else
        DemoLog("resources: no user folder to copy into")
    end

    check(Create("../escape.prop") == false, "a name leaving its folder is refused")
    check(ResourceCopy("demo.prop", "../escape.prop") == false, "a copy leaving its folder is refused")
    check(ResourceGetLoadingCall() == "", "the loading call is empty")
    return held
end

return tour
