-- Run with pier.scene open (see TextScriptTest.cpp): "harbour_master"
-- carries a newer text object, "lamp" an older one. The setters write the
-- agent's own keys, whichever object it has; the getters read them with the
-- parents searched.

local function colour(c)
    if type(c) ~= "table" then return tostring(c) end
    return string.format("%g %g %g %g", c.r, c.g, c.b, c.a)
end

-- The scene record holds "Text String"; the agent's own set does not.
local record = AgentGetSceneProperties("harbour_master")
expect_eq(TextGet("harbour_master"), "AB BA\nAAA\nB", "a key only the base set holds")
TextSet("harbour_master", "Hello")
expect_eq(TextGet("harbour_master"), "Hello", "the agent's own key")
expect_eq(PropertyGet(record, "Text String"), "AB BA\nAAA\nB", "the base set keeps its value")

for _, agent in ipairs({"harbour_master", "lamp"}) do
    local own = AgentGetProperties(agent)
    local writes = {
        -- what, the call, key, value it holds after
        {"text", function() TextSet(agent, "Ahoy") end, "Text String", "Ahoy"},
        {"no text reads empty", function() TextSet(agent) end, "Text String", ""},
        {"background on", function() TextEnableBackground(agent, 0) end, "Text Background", true},
        {"background off", function() TextEnableBackground(agent, nil) end, "Text Background", false},
        {"kerning", function() TextSetKerning(agent, 1.5) end, "Text Kerning", 1.5},
        {"min width", function() TextSetMinWidth(agent, 0.25) end, "Text Min Width", 0.25},
        {"scale", function() TextSetScale(agent, 2) end, "Text Scale", 2},
        {"no scale reads 0", function() TextSetScale(agent) end, "Text Scale", 0},
        {"width", function() TextSetWidth(agent, 3) end, "Text Width", 3},
    }
    for _, w in ipairs(writes) do
        w[2]()
        expect_eq(PropertyGet(own, w[3]), w[4], agent .. ": " .. w[1])
    end

    -- A size of no number is reported and leaves the key as it was.
    local refused = {
        -- key, the call, report
        {"Text Kerning", function() TextSetKerning(agent, 0 / 0) end, "TextSetKerning: argument 2: NaN is no kerning"},
        {"Text Min Width", function() TextSetMinWidth(agent, 0 / 0) end, "TextSetMinWidth: argument 2: NaN is no width"},
        {"Text Scale", function() TextSetScale(agent, 0 / 0) end, "TextSetScale: argument 2: NaN is no scale"},
        {"Text Width", function() TextSetWidth(agent, 0 / 0) end, "TextSetWidth: argument 2: NaN is no width"},
    }
    for _, r in ipairs(refused) do
        local before = PropertyGet(own, r[1])
        expect_report("ScriptError", r[3], r[2], agent .. ": " .. r[1])
        expect_eq(PropertyGet(own, r[1]), before, agent .. ": " .. r[1] .. " of no number")
    end

    local colours = {
        -- what, the call, key, colour it holds after
        {"text colour", function() TextSetColor(agent, {r = 1, g = 0.5, b = 0, a = 1}) end, "Text Color", "1 0.5 0 1"},
        {"background colour", function() TextSetBackgroundColor(agent, {r = 0, g = 0, b = 1, a = 0.5}) end,
         "Text Background Color", "0 0 1 0.5"},
    }
    for _, c in ipairs(colours) do
        c[2]()
        expect_eq(colour(PropertyGet(own, c[3])), c[4], agent .. ": " .. c[1])
    end
    expect_eq(colour(TextGetBackgroundColor(agent)), "0 0 1 0.5", agent .. ": background colour read")

    -- A value that is no colour is reported and written as opaque black.
    local wrong = {
        {"Text Color", function() TextSetColor(agent, 7) end},
        {"Text Background Color", function() TextSetBackgroundColor(agent, "red") end},
    }
    for _, w in ipairs(wrong) do
        expect_report("ScriptError", "not a Color", w[2], agent .. ": " .. w[1])
        expect_eq(colour(PropertyGet(own, w[1])), "0 0 0 1", agent .. ": " .. w[1] .. " of no colour")
    end

    TextSetMinWidth(agent, 0.5)
    expect_eq(TextGetMinWidth(agent), 0.5, agent .. ": min width read")
end

-- "crate" has no text object and no text keys: the keys need no object.
local others = {
    -- key, a value of another type, its getter
    {"Text String", 5, TextGet},
    {"Text Min Width", "wide", TextGetMinWidth},
    {"Text Background Color", true, TextGetBackgroundColor},
}
for _, o in ipairs(others) do
    AgentSetProperty("crate", o[1], o[2])
    expect_eq(o[3]("crate"), nil, o[1] .. " holding a " .. type(o[2]))
end

-- A font is written only when it loads.
TextSetFont("crate", "missing.font")
expect_eq(AgentHasProperty("crate", "Text Font"), false, "a font that does not load")
TextSetFont("crate", "title.font")
expect_eq(AgentHasProperty("crate", "Text Font"), true, "a font that loads")

-- Without the agent: nothing written, nil or 0 answered, the name reported.
local missing = {
    {"TextGet", function() return TextGet("attic") end, nil},
    {"TextGetMinWidth", function() return TextGetMinWidth("attic") end, nil},
    {"TextGetBackgroundColor", function() return TextGetBackgroundColor("attic") end, nil},
    {"TextGetNumPages", function() return TextGetNumPages("attic") end, nil},
    {"TextGetCurPage", function() return TextGetCurPage("attic") end, nil},
    {"TextGetPageStart", function() return TextGetPageStart("attic", 0) end, nil},
    {"TextGetLines", function() return TextGetLines("attic") end, nil},
    {"TextCreatePlaybackController", function() return TextCreatePlaybackController("attic") end, nil},
    {"TextAdvancePage", function() return TextAdvancePage("attic") end, false},
    {"TextGetWidth", function() return TextGetWidth("attic") end, 0},
    {"TextGetHeight", function() return TextGetHeight("attic") end, 0},
    {"TextGetNumLines", function() return TextGetNumLines("attic") end, 0},
    {"TextGetLineHeight", function() return TextGetLineHeight("attic") end, 0},
    {"TextSet", function() return TextSet("attic", "x") end, nil},
}
for _, row in ipairs(missing) do
    local result
    expect_report("ScriptError", row[1] .. ": no agent is named attic", function() result = row[2]() end)
    expect_eq(result, row[3], row[1] .. " without the agent")
end
