-- The quality of the unknown GPU class, before and after a forcing call.
local rows = {
    {"PlatformGetGPUQuality", {}, {2}},
    {"DbgPlatformForceGPUQuality", {4}, {}},
    {"PlatformGetGPUQuality", {}, {2}},
}
for _, row in ipairs(rows) do
    local name, args, expected = row[1], row[2], row[3]
    expect_no_report("ScriptError", function()
        local results = table.pack(_G[name](table.unpack(args)))
        expect_eq(results.n, #expected, name .. " result count")
        for i = 1, #expected do
            expect_eq(results[i], expected[i], name)
        end
    end, name)
end
