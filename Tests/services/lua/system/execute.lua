-- Only web addresses are opened (the test's opener records them), without a
-- shell; the rest is refused with a report and -1.
local cases = {
    {{"https://example.com/a"}, true},
    {{"HTTP://example.com", "", "open", "", "sw_show"}, true, "a lower-case show name is normal"},
    {{"/bin/sh", "-c reboot"}, false},
    {{"notepad.exe"}, false},
    {{"file:///etc/passwd"}, false},
    {{"https://example.com", "--flag"}, false, "parameters"},
    {{"https://example.com", "", "runas"}, false, "another verb"},
    {{"https://example.com/a b"}, false, "a space"},
    {{}, false},
}
for i, c in ipairs(cases) do
    local label = "row " .. i .. " " .. (c[3] or "")
    local function run()
        local results = table.pack(Execute(table.unpack(c[1], 1, 5)))
        expect_eq(results.n, 1, label)
        if c[2] then
            assert(results[1] > 32, label)
        else
            expect_eq(results[1], -1, label)
        end
    end
    if c[2] then
        expect_no_report("ScriptError", run, label)
    else
        expect_report("ScriptError", "Execute: only web addresses are opened", run, label)
    end
end
