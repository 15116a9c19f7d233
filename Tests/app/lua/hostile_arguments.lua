-- Hostile arguments (see HostileArgumentsTest.cpp). Each function below is
-- called with every hostile kind in each position it reads, the other
-- positions holding good values, and once with the kind in all of them.
-- A call must not raise a Lua error, and a kind the argument does not
-- accept must be reported under "ScriptError" as "<function>: argument <n>".

local HUGE = {"3e38", "math.huge", "-math.huge", "0/0"}

-- The hostile kinds, in the order they are tried.
local kinds = {
    {"none"}, {"nil", nil}, {"number", 7}, {"text", "seven"}, {"table", {}},
    {"destroyed agent", hostile_ghost}, {"3e38", 3e38}, {"math.huge", math.huge},
    {"-math.huge", -math.huge}, {"0/0", 0 / 0}, {"empty text", ""},
}

local function set_of(...)
    local set = {}
    for _, list in ipairs({...}) do
        for _, kind in ipairs(list) do set[kind] = true end
    end
    return set
end
local ALL = {}
for _, kind in ipairs(kinds) do ALL[#ALL + 1] = kind[1] end

local function first_chore_agent()
    local agents = ChoreGetAgents("keeper_nod.chore")
    return agents and agents[0] or "keeper"
end

-- Nil and no argument name no object, silently, as the engine's readers of
-- script objects and handles have it: the function does nothing and gives
-- its empty answer.
local NO_OBJECT = {"none", "nil"}
-- A resource is named by any text (a number is one): a name that loads
-- nothing is no resource, as is the script object of something that is no
-- resource, answered alike without a report.
local RESOURCE_NAMES = set_of(NO_OBJECT, {"number", "text", "empty text", "destroyed agent"}, HUGE)

-- What an argument is, its good value (a function makes a fresh one) and
-- the hostile kinds it takes by design.
local types = {
    -- Lua's truth: every value is true or false.
    flag = {good = true, accepts = ALL},
    -- Numbers of any size; what they do when stored is checked by the
    -- frames run after each family.
    number = {good = 0.5, accepts = set_of({"number"}, HUGE)},
    -- A time, length, rate, weight, volume, texture transform or alpha: NaN
    -- is refused and reported.
    level = {good = 0.5, accepts = set_of({"number", "3e38", "math.huge", "-math.huge"})},
    -- A number where what is no number reads as 0, without a report.
    quiet_number = {good = 0.5, accepts = ALL},
    -- The same for a level, but NaN is refused and reported.
    quiet_level = {good = 0.5, accepts = set_of({"none", "nil", "number", "text", "table", "destroyed agent", "3e38",
                                                 "math.huge", "-math.huge", "empty text"})},
    -- A word where what is no text reads as the empty word.
    quiet_text = {good = "keeper", accepts = ALL},
    -- A count of frames to wait: NaN or no number is none, one past the int
    -- range is refused.
    frames = {good = 1, accepts = set_of({"none", "nil", "number", "text", "table", "destroyed agent", "-math.huge",
                                          "0/0", "empty text"})},
    -- A number is text to Lua, as is the empty text.
    text = {good = "keeper", accepts = set_of({"number", "text", "empty text"}, HUGE)},
    -- A name the style functions read: anything but text is the empty name.
    stylename = {good = "keeper", accepts = ALL},
    agent = {good = "keeper", accepts = set_of(NO_OBJECT)},
    -- Anything that holds no controller is none, without a report.
    controller = {good = function() return PlayAnimation("keeper", "keeper_nod.anm") end, accepts = ALL},
    scene = {good = "lighthouse.scene", accepts = set_of(NO_OBJECT)},
    chore = {good = "keeper_nod.chore", accepts = RESOURCE_NAMES},
    choreagent = {good = first_chore_agent, accepts = set_of({"number", "text", "empty text"}, HUGE)},
    animation = {good = "keeper_nod.anm", accepts = RESOURCE_NAMES},
    resource = {good = "keeper_nod.anm", accepts = RESOURCE_NAMES},
    mesh = {good = "keeper.d3dmesh", accepts = RESOURCE_NAMES},
    texture = {good = "keeper.d3dtx", accepts = RESOURCE_NAMES},
    font = {good = "demo.font", accepts = RESOURCE_NAMES},
    ptable = {good = "keeper.ptable", accepts = RESOURCE_NAMES},
    styleguide = {good = "keeper.style", accepts = RESOURCE_NAMES},
    -- Anything that is no slot defaults' value (nor a handle to one) is none.
    slotdefaults = {good = function() return IdleGetSlotDefaults("Idle Defaults: Idle Slot 3") end,
                    accepts = ALL},
    -- Any table: a script object is one too, and a colour's missing
    -- fields read as 0.
    color = {good = function() return {r = 1, g = 0.5, b = 0, a = 1} end, accepts = set_of({"table", "destroyed agent"})},
    table = {good = function() return {} end, accepts = set_of({"table", "destroyed agent"})},
}

-- Functions by family: the argument types in order ("?" after a type: may
-- be left out or nil), or `ignores` for functions that read no argument.
-- A type may be given with its own good value: {type, good}.
local families = {
    {"Controller", {
        ControllerPlay = {"controller"},
        ControllerPause = {"controller"},
        ControllerStop = {"controller"},
        ControllerWait = {"controller"},
        ControllerKill = {"controller?"},
        ControllerGetLength = {"controller"},
        ControllerIsPlaying = {"controller?"},
        ControllerIsPaused = {"controller"},
        ControllerGetTime = {"controller"},
        ControllerGetContribution = {"controller"},
        ControllerGetPriority = {"controller"},
        ControllerGetChore = {"controller"},
        ControllerFadeIn = {"controller", "quiet_number", "flag?"},
        ControllerFadeOut = {"controller", "quiet_number", "flag?"},
        ControllerFadeTo = {"controller", "quiet_number", "quiet_level", "flag?"},
        ControllerSetTimeScale = {"controller", "quiet_level"},
        ControllerSetLength = {"controller", "quiet_level"},
        ControllerSetVolume = {"controller", "quiet_level"},
        ControllerSetSoundVolume = {"controller", "quiet_level"},
        ControllerSetTime = {"controller", "quiet_level"},
        ControllerSetTimePercent = {"controller", "quiet_level"},
        ControllerSetContribution = {"controller", "quiet_level"},
        ControllerSetLooping = {"controller", "flag"},
        ControllerSetMirrored = {"controller", "flag"},
        ControllerSetEndPause = {"controller", "flag"},
        ControllerDisableTimeSync = {"controller", "flag"},
        ControllerSetVoice = {"controller", "flag"},
        ControllerSetMusic = {"controller", "flag"},
        ControllerSetAmbient = {"controller", "flag"},
        ControllerSetLanguage = {"controller", "flag"},
        ControllerDrift = {"controller", "flag"},
        ControllerSetName = {"controller", "text"},
        ControllerFind = {"text"},
        ControllerSetPriority = {"controller", "quiet_number"},
        ControllerSetScene = {"controller", "scene"},
        ControllerGetParent = {"controller", "flag?"},
    }},
    {"Animation", {
        AnimationCreate = {ignores = true},
        AnimationGetName = {"animation"},
        AnimationGetLength = {"animation"},
        AnimationAddLuaEntry = {"animation", "table"},
        PlayAnimation = {"agent", "animation", "number?", "flag?", "flag?"},
        PlayAnimationLooping = {"agent", "animation", "flag?"},
        PlayAnimationMirrored = {"agent", "animation", "flag?"},
        PlayAnimationAndWait = {"agent", "animation", "number?"},
        AnimationClear = {"animation"},
    }},
    {"Chore", {
        ChorePlay = {"chore", "number?", "text", "text"},
        ChorePlayAndWait = {"chore", "number?", "text", "text"},
        ChoreGoToPauseAndKill = {"chore", "level", "text", "text"},
        ChoreSetAgentRemap = {"text", "text"},
        ChoreGetAgents = {"chore"},
        ChoreGetLength = {"chore"},
        ChoreSetLength = {"chore", "level"},
        ChoreGetResetNavCamsOnExit = {"chore"},
        ChoreGetBackgroundFade = {"chore"},
        ChoreGetBackgroundLoop = {"chore"},
        ChoreGetEndPause = {"chore"},
        ChoreGetBaseChore = {"chore"},
        ChoreGetMasterCut = {"chore"},
        ChoreGetAgentAttachment = {"chore", "choreagent"},
        ChoreSetAttachmentAgent = {"chore", "choreagent", "text", "text"},
        ChoreSetAttachmentPosition = {"chore", "choreagent", "number", "number", "number"},
        ChoreSetAttachmentRotation = {"chore", "choreagent", "number", "number", "number"},
        ChoreSetAttachmentQuaternion = {"chore", "choreagent", "number", "number", "number", "number"},
        ChoreSetAttachmentPreserveWorldPos = {"chore", "choreagent", "flag"},
        ChoreSetAttachmentLeaveAttached = {"chore", "choreagent", "flag"},
        ChoreAddAttachmentKey = {"chore", "choreagent", "level", "text", "text", "number?", "flag?"},
        ChoreResourceRemoveAnimatedValue = {"chore", "number", "text"},
        ChoreGetPropertyKeysAsStrings = {"chore", "choreagent", "text"},
        ChoreGetBlockingKeysTable = {"chore", "choreagent"},
        ChoreAgentEnableRandomSFX = {"chore", "choreagent"},
        ChoreForceLookAtConstraint = {"agent", "text", "text", "level"},
        ChoreRemoveAgent = {"chore", "choreagent"},
    }},
    {"Idle", {
        IdleGetSlotDefaults = {"text"},
        IdleSetSlotDefaultsBasePriority = {"slotdefaults", "number"},
        IdleSetSlotDefaultsFriendlyName = {"slotdefaults", "text"},
        IdleSetSlotDefaultsTransitionStyle = {"slotdefaults", {"quiet_text", "in"}, {"quiet_text", "ease"}},
        IdleSetSlotDefaultsTransitionTime = {"slotdefaults", {"quiet_text", "in"}, "number"},
    }},
    {"LipSync", {
        PhonemeTableAddAnimation = {"ptable", "text", "resource"},
    }},
    {"Style", {
        ActorToAgent = {"stylename"},
        AgentToActor = {"stylename"},
        AgentToModels = {"stylename"},
        ModelToAgents = {"stylename"},
        GetAgents = {ignores = true},
        StyleIdleUsePersistentBehavior = {ignores = true},
        StyleIdleSetPersistentBehavior = {"quiet_number", "flag"},
        StyleIdleSetManualControl = {"flag"},
        StyleGuideSetMoodGroupIdle = {"styleguide", "stylename", "stylename", "resource"},
    }},
    {"Display", {
        RenderSetScreenSize = {{"quiet_number", 640}, {"quiet_number", 480}},
        TestResolution = {{"quiet_number", 640}, {"quiet_number", 480}},
        RenderGetDisplayResolutions = {ignores = true},
        RenderForce_16_by_9_AspectRatio = {ignores = true},
        RenderSetAspectRatio = {{"quiet_number", 1.5}},
        RenderGetAspectRatio = {ignores = true},
        RenderGetScreenResolution = {ignores = true},
        RenderGetDeviceResolution = {ignores = true},
        RenderSetGamma = {{"quiet_number", 1}},
        RenderGetGamma = {ignores = true},
    }},
    {"RenderFeatures", {
        RenderGetQualityLevels = {ignores = true},
    }},
    {"RenderFrame", {
        Render = {ignores = true},
        RenderReset = {ignores = true},
        RenderSetMultithreadEnable = {{"flag", false}},
        RenderDelay = {"frames"},
        RenderIsRendering = {ignores = true},
        RenderEnable = {"flag"},
    },
    -- The hostile truths turned the render thread on: the other families
    -- run with the frames drawn where the fixture draws them.
    after = function() RenderSetMultithreadEnable(false) end},
    {"RenderInert", {
        RenderSetRebootTexture = {ignores = true},
        RenderFullscreenTexture = {ignores = true},
        RenderLightmaps = {ignores = true},
        RenderGetQualityLevel = {ignores = true},
        RenderSetQualityLevel = {ignores = true},
        ScreenShot = {ignores = true},
        RenderUseLightsRadiusForDistances = {ignores = true},
        RenderSetIphoneEmulation = {ignores = true},
        ResetShaderEmulation = {ignores = true},
        RenderSetSelectDimAmountAE = {ignores = true},
        RenderSetFXToonRenderingQuality = {ignores = true},
        RenderSetFXShadowsRenderingQuality = {ignores = true},
        RenderAfterEffectsOnOff = {ignores = true},
        RenderPreloadShader = {ignores = true},
    }},
    {"Mesh", {
        MeshGetVertCount = {"mesh"},
        MeshGetAlphaMode = {"mesh", {"quiet_number", 0}},
        MeshGetDiffuseTexture = {"mesh"},
        MeshSetAlphaMode = {ignores = true},
        MeshSetDiffuseTexture = {ignores = true},
    }},
    {"PhotoTexture", {
        TextureGetMipMapping = {"texture"},
        TextureSetFiltering = {"texture", "flag"},
        TextureGetPixel = {ignores = true},
        TextureTestCollision = {ignores = true},
        TextureTestCollision2 = {ignores = true},
        Photo_IsSlotUsed = {ignores = true},
        Photo_CapturePhoto = {ignores = true},
        Photo_IsPhotoReady = {ignores = true},
        Photo_SavePhotos = {ignores = true},
        Photo_LoadPhotos = {ignores = true},
        Photo_GetPhotoTexture = {ignores = true},
    }},
    {"AfterEffect", {
        RenderSetAgentSelectableAE = {"agent", "flag"},
    }},
    {"Shader", {
        LightAddGroup = {"agent", "text"},
        LightRemoveGroup = {"agent", "text"},
        ShaderSetLightGroup = {"agent", "text", "flag?"},
        ShaderSetMoveU = {"agent", {"texture", "keeper"}, "quiet_level"},
        ShaderSetMoveV = {"agent", {"texture", "keeper"}, "quiet_level"},
        ShaderSetScaleU = {"agent", {"texture", "keeper"}, "quiet_level"},
        ShaderSetScaleV = {"agent", {"texture", "keeper"}, "quiet_level"},
        ShaderSetRotate = {"agent", {"texture", "keeper"}, "quiet_level"},
        ShaderHideTexture = {"agent", {"texture", "keeper"}, {"flag", false}},
        ShaderSwapTexture = {"agent", "texture", "texture"},
        ShaderOverrideTexture = {"agent", "texture", "texture"},
        ShaderOverrideAllTextures = {"agent", "texture"},
        ShaderRestoreAllTextures = {"agent"},
        ShaderSetAlphaBuffer = {"agent", {"quiet_level", 1}},
        ShaderRestoreAllTexturesFromTable = {ignores = true},
        ShaderOverrideLightMapTextures = {ignores = true},
        ShaderOverrideLightMapTexturesInScene = {ignores = true},
        ShaderOverrideLightMapTexture = {ignores = true},
        ShaderGetAverageAlphaBuffer = {ignores = true},
        ShaderAdjustAlphaBuffer = {ignores = true},
        ShaderSetRenderScale = {ignores = true},
        ShaderSetToonOutlineColor = {ignores = true},
        ShaderOverrideAllToonOutlineColors = {ignores = true},
        ShaderRestoreAllToonOutlineColorsFromTable = {ignores = true},
    }},
    {"TextObject", {
        TextRenderEmptyChars = {"flag"},
        TextGet = {"agent"},
        TextSet = {"agent", "text?"},
        TextEnableBackground = {"agent", "flag"},
        TextGetBackgroundColor = {"agent"},
        TextSetBackgroundColor = {"agent", "color"},
        TextSetColor = {"agent", "color"},
        TextSetFont = {"agent", "font"},
        TextSetKerning = {"agent", "level?"},
        TextGetMinWidth = {"agent"},
        TextSetMinWidth = {"agent", "level?"},
        TextSetScale = {"agent", {"level?", 1}},
        TextSetWidth = {"agent", "level?"},
        TextSetHorizAlign = {"agent", {"number?", 1}},
        TextSetVertAlign = {"agent", {"number?", 1}},
        TextGetPageStart = {"agent", {"number?", 0}},
        TextGetPageEnd = {"agent", {"number?", 0}},
        TextGetLineHeight = {"agent"},
        TextCreatePlaybackController = {"agent"},
    }},
    {"EngineControl", {
        IsNewGameRequested = {ignores = true},
    }},
}

-- Registered functions left out, and why.
local excluded = {
    -- Ends the run: the process exits with a failure code after the frame.
    EngineQuitWithError = true,
}

-- Kinds a function takes in one position beyond its type's: {function =
-- {[position] = {kinds}}}.
local also_accepts = {
    -- An odd count of names (or none) empties the remap; a pair left
    -- incomplete is not read.
    ChoreSetAgentRemap = {[1] = {"none"}, [2] = {"none"}},
    ChorePlay = {[3] = {"none"}, [4] = {"none"}},
    ChorePlayAndWait = {[3] = {"none"}, [4] = {"none"}},
    ChoreGoToPauseAndKill = {[3] = {"none"}, [4] = {"none"}},
    -- A name of no agent is left alone.
    RenderSetAgentSelectableAE = {[1] = {"number", "text", "empty text", "3e38", "math.huge", "-math.huge", "0/0"}},
}

-- The families of the files in lua/hostile/, loaded after this one, add
-- themselves through hostile.add_family({name, {functions}, types = {...},
-- also_accepts = {...}, after = function}), with argument types of their
-- own beside the ones above; the sets above are theirs to build on.
hostile = {set_of = set_of, ALL = ALL, NO_OBJECT = NO_OBJECT, HUGE = HUGE, RESOURCE_NAMES = RESOURCE_NAMES, types = types}
function hostile.add_family(family)
    for name, t in pairs(family.types or {}) do
        assert(not types[name], "the argument type " .. name .. " is defined twice")
        types[name] = t
    end
    for fn, positions in pairs(family.also_accepts or {}) do
        assert(not also_accepts[fn], "what " .. fn .. " also accepts is given twice")
        also_accepts[fn] = positions
    end
    for _, known in ipairs(families) do
        assert(known[1] ~= family[1], "the family " .. family[1] .. " is added twice")
    end
    families[#families + 1] = family
end

local function argument_of(arg)
    local name, good = arg, nil
    if type(arg) == "table" then name, good = arg[1], arg[2] end
    local optional = name:sub(-1) == "?"
    if optional then name = name:sub(1, -2) end
    local t = types[name]
    assert(t, "no argument type " .. tostring(name))
    if good == nil then good = t.good end
    return {name = name, optional = optional, good = good, accepts = t.accepts}
end

local function good_value(argument)
    if type(argument.good) == "function" then return argument.good() end
    return argument.good
end

local function listed(map, fn, position, kind)
    local positions = map[fn]
    local list = positions and positions[position]
    if not list then return false end
    for _, k in ipairs(list) do if k == kind then return true end end
    return false
end

-- Whether the argument takes the kind without a report.
local function accepts(fn, argument, position, kind)
    if argument.optional and (kind == "none" or kind == "nil") then return true end
    if argument.accepts == ALL or argument.accepts[kind] then return true end
    return listed(also_accepts, fn, position, kind)
end

local totals = {}
local order = {}

-- "<function>: argument <n>: ..." or "<function>: argument <n> is ...";
-- an agent argument may be named by its text ("no agent is named ...").
local function names_argument(lines, fn, position, argument)
    local wanted = fn .. ": argument " .. position
    for _, line in ipairs(lines) do
        local at = line:find(wanted, 1, true)
        local after = at and line:sub(at + #wanted, at + #wanted)
        if after == ":" or after == " " then return true end
        if argument.name == "agent" and line:find(fn .. ": no agent is named", 1, true) then return true end
    end
    return false
end

local function names_function(lines, fn)
    for _, line in ipairs(lines) do
        if line:find(fn .. ":", 1, true) then return true end
    end
    return false
end

-- One call: `values` holds `count` arguments.
local function call(count_of, fn, count, values)
    local ok, message, lines = HostileCall(_G[fn], count, table.unpack(values, 1, count))
    count_of.calls = count_of.calls + 1
    if not ok then
        count_of.errors = count_of.errors + 1
        assert(false, fn .. " raised a Lua error: " .. tostring(message))
    end
    return lines
end

local function run_function(count_of, fn, entry)
    assert(type(_G[fn]) == "function", fn .. " is a global function")
    count_of.functions = count_of.functions + 1
    local arguments = {}
    if entry.ignores then
        for i = 1, 4 do arguments[i] = {name = "any", good = 1, accepts = ALL} end
    else
        for i, arg in ipairs(entry) do arguments[i] = argument_of(arg) end
    end
    local function goods()
        local values = {}
        for i, argument in ipairs(arguments) do values[i] = good_value(argument) end
        return values
    end
    -- The good call reports nothing.
    local lines = call(count_of, fn, #arguments, goods())
    if #lines > 0 then assert(false, fn .. " with good arguments reports: " .. lines[1]) end
    for position, argument in ipairs(arguments) do
        for _, kind in ipairs(kinds) do
            local values = goods()
            local count = #arguments
            if kind[1] == "none" then
                count = position - 1
            else
                values[position] = kind[2]
            end
            lines = call(count_of, fn, count, values)
            if accepts(fn, argument, position, kind[1]) then
                count_of.accepted = count_of.accepted + 1
            elseif not names_argument(lines, fn, position, argument) then
                count_of.faults = count_of.faults + 1
                assert(false, fn .. " argument " .. position .. " (" .. argument.name .. ") given " .. kind[1] ..
                                  ": " .. (lines[1] and ("reported \"" .. lines[1] .. "\"") or "no report"))
            end
        end
    end
    -- The same hostile kind in every position.
    for _, kind in ipairs(kinds) do
        local values = {}
        for i = 1, #arguments do values[i] = kind[2] end
        lines = call(count_of, fn, kind[1] == "none" and 0 or #arguments, values)
        local refused = false
        for position, argument in ipairs(arguments) do
            refused = refused or not accepts(fn, argument, position, kind[1])
        end
        if refused and not names_function(lines, fn) then
            count_of.faults = count_of.faults + 1
            assert(false, fn .. " given " .. kind[1] .. " everywhere reports nothing")
        end
    end
end

function hostile_families()
    local names = {}
    for _, family in ipairs(families) do names[#names + 1] = family[1] end
    return names
end

function hostile_run_family(name)
    for _, family in ipairs(families) do
        if family[1] == name then
            local count_of = {functions = 0, calls = 0, errors = 0, faults = 0, accepted = 0}
            totals[name] = count_of
            order[#order + 1] = name
            local fns = {}
            for fn in pairs(family[2]) do fns[#fns + 1] = fn end
            table.sort(fns)
            for _, fn in ipairs(fns) do run_function(count_of, fn, family[2][fn]) end
            if family.after then family.after() end
        end
    end
end

-- Every other registered function, by collection: each hostile kind as
-- one to four arguments, all of that kind or after a plausible lead. None
-- may crash or raise a Lua error; what they report is not judged here.
local sweep_excluded = {
    EngineQuit = "ends the run",
    EngineQuitWithError = "ends the run",
    BreakIntoDebugger = "stops the process under a debugger",
    ResetEngine = "restarts the engine",
    ResetGame = "restarts the game",
    NewGame = "restarts the game",
    LoadGame = "replaces the running game",
    LoadScript = "a name rebuilds the script state at the next frame",
    ResetSystemHardware = "restarts the engine",
    PlatformOpenURL = "opens the address outside the engine",
    PlatformIsConnectedToInternet = "asks the network at every call",
}
-- Collections whose functions fail as Lua's own libraries do: a wrong
-- argument raises Lua's argument error.
local raising_collections = {Table = true}

local sweep_totals = {}
local sweep_order = {}

-- The functions the families list.
local function covered_functions()
    local covered = {}
    for _, family in ipairs(families) do
        for fn in pairs(family[2]) do covered[fn] = true end
    end
    return covered
end

function hostile_sweep_collections()
    local covered = covered_functions()
    local names = {}
    for name, fns in pairs(HostileCollections()) do
        local left = false
        for _, fn in ipairs(fns) do left = left or not covered[fn] end
        if left then names[#names + 1] = name end
    end
    table.sort(names)
    return names
end

-- Plausible first arguments the hostile kind follows in the sweep: a live
-- agent, the open scene, an agent and a name.
local sweep_leads = {{}, {"keeper"}, {"lighthouse.scene"}, {"keeper", "keeper"}, {"keeper", "stairs"}}
-- Functions that would take those first arguments away from the calls
-- after them; they get the hostile kind alone.
local sweep_spares_leads = {
    AgentDestroy = true, AgentRestore = true, SceneDeleteAgent = true, SceneRemove = true,
    SceneRemoveAll = true, SceneHide = true,
}

function hostile_sweep(name)
    local covered = covered_functions()
    local count_of = {functions = 0, calls = 0, errors = 0, excluded = 0}
    sweep_totals[name] = count_of
    sweep_order[#sweep_order + 1] = name
    local collection = HostileCollections()[name]
    local scope = collection.library and _G[collection.library] or _G
    local function sweep_call(fn, lead, kind, count)
        local values = {}
        for i = 1, 4 do values[i] = lead[i] end
        for i = #lead + 1, 4 do values[i] = kind[2] end
        local ok, message = HostileCall(scope[fn], count, table.unpack(values, 1, count))
        count_of.calls = count_of.calls + 1
        local what = fn .. " given " .. table.concat(lead, ", ") .. (#lead > 0 and ", then " or "") .. count - #lead ..
                     " x " .. kind[1]
        if rawget(_G, "hostile_sweep") == nil then error(what .. " took the harness's globals away") end
        if not ok then
            count_of.errors = count_of.errors + 1
            if not raising_collections[name] then assert(false, what .. " raised a Lua error: " .. tostring(message)) end
        end
    end
    for _, fn in ipairs(collection) do
        if sweep_excluded[fn] then
            count_of.excluded = count_of.excluded + 1
        elseif not covered[fn] and type(scope[fn]) == "function" then
            count_of.functions = count_of.functions + 1
            for _, kind in ipairs(kinds) do
                if kind[1] == "none" then
                    sweep_call(fn, {}, kind, 0)
                else
                    for count = 1, 4 do sweep_call(fn, {}, kind, count) end
                    for i = 2, sweep_spares_leads[fn] and 0 or #sweep_leads do
                        local lead = sweep_leads[i]
                        sweep_call(fn, lead, kind, #lead + 1)
                        sweep_call(fn, lead, kind, 4)
                    end
                end
            end
        end
    end
end

-- The table of what ran, and the registered functions no family lists.
function hostile_summary()
    local rows = {string.format("%-16s %9s %6s %10s %8s %8s", "family", "functions", "calls", "lua errors",
                                "faults", "accepted")}
    for _, name in ipairs(order) do
        local c = totals[name]
        rows[#rows + 1] = string.format("%-16s %9d %6d %10d %8d %8d", name, c.functions, c.calls, c.errors,
                                        c.faults, c.accepted)
    end
    local covered = covered_functions()
    local left = 0
    for _, names in pairs(HostileCollections()) do
        for _, fn in ipairs(names) do
            if not covered[fn] and not excluded[fn] then left = left + 1 end
        end
    end
    rows[#rows + 1] = "registered functions not in a family above: " .. left
    rows[#rows + 1] = string.format("%-24s %9s %6s %10s %8s", "swept collection", "functions", "calls",
                                    "lua errors", "excluded")
    for _, name in ipairs(sweep_order) do
        local c = sweep_totals[name]
        rows[#rows + 1] = string.format("%-24s %9d %6d %10d %8d", name, c.functions, c.calls, c.errors, c.excluded)
    end
    return table.concat(rows, "\n")
end
