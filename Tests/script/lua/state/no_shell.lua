-- Scripts get no shell and no native code; the rest of io and os stays, and
-- of debug what sandbox/routes.lua and sandbox/kept.lua say.
local refused = "scripts may not start programs"
for _, starter in ipairs({ {"os.execute", os.execute}, {"io.popen", io.popen} }) do
    local name, start = starter[1], starter[2]
    expect_report("ScriptError", name .. ": " .. refused .. " (\"exit 3\")", function()
        local result, message = start("exit 3")
        expect_eq(result, nil, name)
        expect_eq(message, refused, name)
    end)
end
expect_no_report("ScriptError", function()
    expect_eq(os.execute(), false, "asked for a shell: there is none")
end)

expect_eq(package.loadlib, nil, "package.loadlib")
expect_eq(package.cpath, nil, "package.cpath")
expect_eq(#package.searchers, 1, "only the engine's searcher")

local kept = {
    {"io.open", io.open}, {"io.lines", io.lines}, {"io.write", io.write}, {"io.read", io.read},
    {"os.time", os.time}, {"os.clock", os.clock}, {"os.date", os.date}, {"os.getenv", os.getenv},
    {"os.remove", os.remove}, {"os.rename", os.rename}, {"os.tmpname", os.tmpname}, {"os.exit", os.exit},
    {"debug.getinfo", debug.getinfo}, {"debug.traceback", debug.traceback},
    {"package.path", package.path}, {"require", require},
}
for _, entry in ipairs(kept) do
    expect_eq(entry[2] ~= nil, true, entry[1])
end
