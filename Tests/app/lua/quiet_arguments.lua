-- Arguments of the wrong kind that a function reads quietly: each call
-- reports nothing under "ScriptError" and acts on the value the argument
-- reads as (0, the empty text, no object), as a game that passes one sees.

local nod = PlayAnimation("keeper", "keeper_nod.anm")
assert(nod, "the keeper nods")
ControllerSetLength(nod, 4)
local gamma = RenderGetGamma()
local line_101 = LangGetTextFromID(101)

local function scale_u() return AgentGetProperty("keeper", "keeper - Scale U") end

-- {what, the call, then a check of what it did (optional)}
local quiet = {
    -- A controller: anything that holds none is none; a number that is none is 0.
    {"ControllerIsPlaying of a name", function() expect_eq(ControllerIsPlaying("keeper"), false) end},
    {"ControllerGetTime of a table", function() expect_eq(ControllerGetTime({}), 0) end},
    {"ControllerSetTime to a word", function()
        ControllerSetTime(nod, 2)
        ControllerSetTime(nod, "soon")
    end, function() expect_eq(ControllerGetTime(nod), 0, "the time read as 0") end},
    {"ControllerSetPriority to a table", function()
        ControllerSetPriority(nod, 5)
        ControllerSetPriority(nod, {})
    end, function() expect_eq(ControllerGetPriority(nod), 0, "the priority read as 0") end},
    {"ControllerSetContribution left out", function() ControllerSetContribution(nod) end},
    {"ControllerFadeIn over a word", function() ControllerFadeIn(nod, "slowly") end},
    -- The display: a number that is none is 0.
    {"RenderSetGamma to a word", function() RenderSetGamma("bright") end,
     function()
        expect_eq(RenderGetGamma(), 0, "the gamma read as 0")
        RenderSetGamma(gamma)
     end},
    {"RenderSetAspectRatio left out", function() RenderSetAspectRatio() end},
    {"TestResolution of words", function() expect_eq(TestResolution("wide", "tall"), false) end},
    {"RenderDelay of a word", function() RenderDelay("two") end},
    -- Shader and mesh numbers: one left out (or no number) is 0.
    {"ShaderSetScaleU left out", function()
        ShaderSetScaleU("keeper", "keeper", 2)
        ShaderSetScaleU("keeper", "keeper")
    end, function() expect_eq(scale_u(), 0, "the scale written as 0") end},
    {"ShaderSetAlphaBuffer to a word", function() ShaderSetAlphaBuffer("keeper", "half") end},
    {"MeshGetAlphaMode of a word", function()
        expect_eq(MeshGetAlphaMode("keeper.d3dmesh", "first"), MeshGetAlphaMode("keeper.d3dmesh", 0))
    end},
    -- Text: a number or text left out is 0 or "".
    {"TextSet left out", function()
        TextSet("keeper", "ahoy")
        TextSet("keeper")
    end, function() expect_eq(TextGet("keeper"), "", "the text read as empty") end},
    {"TextSetKerning left out", function() TextSetKerning("keeper") end},
    {"TextSetHorizAlign left out", function() TextSetHorizAlign("keeper") end},
    {"TextGetPageStart left out", function() TextGetPageStart("keeper") end},
    -- Style and idle: a slot that is no number is 0 (every slot); what is
    -- no slot defaults, selector or style word changes nothing.
    {"StyleIdleSetPersistentBehavior of a word", function() StyleIdleSetPersistentBehavior("all", false) end},
    {"IdleSetSlotDefaultsTransitionTime of a name", function()
        IdleSetSlotDefaultsTransitionTime("Idle Slot 3", "in", 1)
    end},
    {"IdleSetSlotDefaultsBasePriority of a table", function() IdleSetSlotDefaultsBasePriority({}, 5) end},
    -- Line ids: a text is read as a decimal number, its leading digits.
    {"LangGetTextFromID of a word", function() expect_eq(LangGetTextFromID("seven"), "") end},
    {"LangGetTextFromID of digits and more", function() expect_eq(LangGetTextFromID("101st"), line_101) end},
    -- Subtitle and legacy dialog ids: what is no number is 0, no line or run.
    {"SubtitleGetText of a word", function() expect_eq(SubtitleGetText("first"), SubtitleGetText(0)) end},
    {"DialogIsRunning of a word", function() expect_eq(DialogIsRunning("first"), false) end},
    {"DialogWait of a table", function() DialogWait({}) end},
    {"DialogSelectChoice of words", function() expect_eq(DialogSelectChoice("run", "first"), false) end},
}

for _, case in ipairs(quiet) do
    local what, call, check = case[1], case[2], case[3]
    expect_no_report("ScriptError", call, what)
    if check then check() end
end

-- Kept: a NaN time or weight is refused with a report, and nothing changes.
ControllerSetTime(nod, 1)
expect_report("ScriptError", "ControllerSetTime: argument 2", function() ControllerSetTime(nod, 0 / 0) end)
expect_eq(ControllerGetTime(nod), 1, "a NaN time changes nothing")
ShaderSetScaleU("keeper", "keeper", 2)
expect_report("ScriptError", "ShaderSetScaleU: argument 3", function() ShaderSetScaleU("keeper", "keeper", 0 / 0) end)
expect_eq(scale_u(), 2, "a NaN scale writes nothing")
ControllerKill(nod)
