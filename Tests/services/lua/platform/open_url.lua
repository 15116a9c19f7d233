-- Every call is logged with the address and the clock in whole seconds; only
-- web addresses reach the platform, anything else is refused and reported.
local cases = {
    {"https://example.com/page", true},
    {"HTTP://example.com", true},
    {"file:///etc/passwd", false},
    {"notepad.exe", false},
    {"javascript:alert(1)", false},
    {"http://example.com/a b", false},
    {"", false},
}
for _, case in ipairs(cases) do
    local url, opened = case[1], case[2]
    log()
    local call = function() expect_eq(select("#", PlatformOpenURL(url)), 0, url) end
    if opened then
        expect_no_report("ScriptError", call, url)
    else
        expect_report("ScriptError", "PlatformOpenURL: only http and https addresses are opened", call, url)
    end
    local got = log()
    expect_eq(got[1], "event", url)
    expect_eq(got[2], "int " .. crc("Time") .. " 3 10", url)
    expect_eq(got[3], "text " .. crc("Platform Open URL") .. " " .. crc(url) .. " 10", url)
    expect_eq(got[4], opened and ("OpenURL " .. url) or nil, url)
    expect_eq(#got, opened and 4 or 3, url)
end
