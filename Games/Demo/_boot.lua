-- Boot script of the demo game: a short visit to the harbour and the
-- lighthouse, told on the console as it happens. The evening is saved in the
-- user's folder, the engine restarts once, the harbour is looked at once
-- more, and the game quits. Started again, the game finds the save and loads
-- it: the lighthouse as it was left, the save then removed. Started with
-- --new-game, it begins anew whatever save is left. A story that stops on
-- an error ends the game as failed.
-- DemoLog writes one console line (print writes nothing in a shipped game).

local story = require("demo_helpers.lua")

-- The harbour master's lines, held for the whole visit: the harbour's
-- caption shows his greeting through the keeper's dialog.
demoLines = Load("demo.landb")

-- Reset code 2: the engine was restarted by ResetEngine. `loaded` is set
-- when this script runs again from a loaded save.
local restarted = GetResetCode() == 2
local kSave = "demo_save"

-- Shutdown calls DemoOnShutdown; after the restart or the load it closes the story.
function DemoOnShutdown()
    if restarted or loaded then
        DemoLog("Demo finished.")
    end
end
RegisterShutdownCallback("DemoOnShutdown")

if loaded then
    -- The saved evening: the lighthouse opens with the lamp where the keeper
    -- left it and still lit.
    function lighthouse()
        DemoLog("The lighthouse opens again.")
    end
    SceneOpen("lighthouse")
    ThreadStart(function()
        story.WaitFrames(2)
        local lamp = AgentFind("lamp")
        if not lamp then
            EngineQuitWithError("The saved evening did not come back.")
            return
        end
        local lit = AgentGetProperties(lamp)["Lamp Lit"] and "still lit" or "dark"
        DemoLog("The saved evening is loaded: the lamp hangs at " .. tostring(AgentGetPos(lamp)) .. " and is " ..
                lit .. ".")
        FileDelete(kSave .. ".bundle")
        EngineQuit()
    end)
    return
end

if not restarted and not IsNewGameRequested() and FileExists(kSave .. ".bundle") then
    -- A second start finds the evening saved by the first.
    DemoLog("The game finds the saved evening and loads it.")
    LoadGame(kSave)
    -- A save the game cannot read is refused before anything is torn down,
    -- and this script goes on: put the save away and begin a new evening.
    ThreadStart(function()
        story.WaitFrames(2)
        DemoLog("The saved evening cannot be read; the demo begins anew.")
        FileDelete(kSave .. ".bundle")
        NewGame("_boot.lua")
    end)
    return
end

if restarted then
    -- The second pass, after ResetEngine: the user bit set before it survived.
    DemoLog("The engine started again; the visit was remembered: " .. tostring(GetResetUserBit(0)))
    -- The tide, a script enumeration: high at night, when the harbour
    -- master's name is drawn smaller than his class draws it by day.
    ScriptEnumSetValues("Tide", "Low Water", "Rising", "High Water", "Falling")
    local tideTextScales = {["Low Water"] = 3.0, ["Rising"] = 2.5, ["High Water"] = 2.0, ["Falling"] = 2.5}
    local nightTide = "High Water"
    DemoLog("The tide is " .. nightTide .. " tonight.")
    -- A last look at the harbour, its things outlined and the pointer in
    -- the middle, before the game quits: the frames the picture of the demo
    -- keeps. The pointer's texture streams in as the cursor is drawn. The
    -- lighthouse is added over it, seen through its own camera, so the
    -- picture shows every mesh: the boat, the stairs and the keeper.
    function DemoOnHarbourAtNight()
        require("demo_harbour.lua").PlaySounds()
        DemoLog("The harbour opens once more, at night.")
    end
    -- The keeper's closing line goes to the caption over his head.
    function DemoOnClosingLine(subtitle)
        SubtitleBindDisplayAgent(subtitle, "keeper_caption")
        AgentSetProperty("keeper_caption", "Text Dialog 2.0 Node Name", "")
        AgentSetProperty("keeper_caption", "Text String", SubtitleGetText(subtitle))
        DemoLog("The keeper closes the night: \"" .. SubtitleGetText(subtitle) .. "\"")
    end
    -- The keeper's moods reach his style idles from script: every slot
    -- listens to its keys for the agents created from now on.
    StyleIdleUsePersistentBehavior()
    -- The dialogs' idle slots take their defaults from the project's
    -- settings; slot 3, the keeper's fidgets at his desk, plays above the
    -- other slots and eases in more slowly.
    local fidgets = IdleGetSlotDefaults("Idle Defaults: Idle Slot 3")
    if fidgets then
        DemoLog("Idle slot 3 has its defaults in the project's settings; the keeper's fidgets take it over.")
        IdleSetSlotDefaultsFriendlyName(fidgets, "Keeper Fidgets")
        IdleSetSlotDefaultsBasePriority(fidgets, 20)
        IdleSetSlotDefaultsTransitionTime(fidgets, "in", 0.5)
        IdleSetSlotDefaultsTransitionStyle(fidgets, "in", "linear")
    end
    SceneOpen("harbour", "DemoOnHarbourAtNight")
    SceneAdd("lighthouse")
    CursorSetTexture("pointer")
    CursorSetSize(32)
    CursorSetColor(1, 1, 1, 1)
    CursorSetPos({x = 0.5, y = 0.5})
    CursorHide(false)
    -- At night the boat's paint has run half way along the hull and the
    -- keeper has put on a coat of the stairs' stone.
    ThreadStart(function()
        story.WaitFrames(1)
        ShaderSetMoveU("boat", "boat.d3dtx", 0.5)
        ShaderSwapTexture("keeper", "keeper", "stairs")
        DemoLog("The boat's paint has run half way along its hull; the keeper wears a coat of stone.")
        -- He waves from the lighthouse, his arm raised against the night,
        -- and the harbour master's name shines in gold. Beneath his moods:
        -- his style idles, when they play, hold his head.
        local beneathMoods = -700
        local wave = Load("keeper_wave.anm")
        if wave ~= nil then
            PlayAnimation("keeper", wave, beneathMoods, true)
        end
        -- He reaches as he waves: both at one priority, so his arm stands
        -- half way between the two.
        local reach = Load("keeper_reach.anm")
        if reach ~= nil then
            PlayAnimation("keeper", reach, beneathMoods, true)
        end
        -- His eyes follow the camera: above the wave and the reach, his
        -- head turns toward it as far as the eyes allow.
        local eyes = Load("keeper.eyes")
        local watching = nil
        if eyes ~= nil then
            watching = PlayAnimation("keeper", eyes, 10, true)
        end
        -- Then he settles on his idle: above his eyes, it holds his head
        -- turned toward his left shoulder.
        local idle = Load("keeper_idle.anm")
        local idling = nil
        if idle ~= nil then
            idling = PlayAnimation("keeper", idle, 20, true)
        end
        -- His moods: calm, then angry, as style idles below his idle.
        local keeperKeys = AgentGetProperties("keeper")
        keeperKeys["Style Idles On"] = true
        keeperKeys["Style Guide"] = "keeper.style"
        keeperKeys["Style Idle"] = "Calm"
        Sleep(1)
        keeperKeys["Style Idle"] = "Angry"
        -- His anger wins: he drops his idle and stops watching the camera,
        -- and his head turns the angry way, toward his right shoulder.
        if idling ~= nil then
            ControllerStop(idling)
        end
        if watching ~= nil then
            ControllerStop(watching)
        end
        -- The angry idle takes a moment to fade in over the calm one.
        Sleep(1)
        DemoLog("The keeper is angry now; the actor KEEPER is played by " .. ActorToAgent("KEEPER") .. ".")
        -- Then he speaks: while the talk chore plays, each of its sounds
        -- reaches his lip sync through his "Phoneme" key ("sound fade-in
        -- hold fade-out weight"), and his phoneme table tilts his head a
        -- little for each, above his idle.
        local talk = Load("keeper_talk.chore")
        if talk ~= nil then
            ChorePlay(talk)
            for _, sound in ipairs({"AA", "MM", "O", "EE"}) do
                keeperKeys["Phoneme"] = sound .. " 0.05 0.1 0.05 1"
                Sleep(0.3)
            end
            DemoLog("The keeper speaks; his head tilts with each sound.")
        end
        local gold = Load("harbour_master_gold.anm")
        if gold ~= nil then
            -- The night's tide sets the size of his name: the animation
            -- gains a value the script computes, which drives his text's
            -- scale while it plays.
            AnimationAddLuaEntry(gold, {
                name = "Text Scale",
                data_type = "float",
                type = 5,
                ComputeValue = function(self, controller, time)
                    return tideTextScales[nightTide]
                end,
            })
            PlayAnimationLooping("harbour_master", gold)
        end
        -- The keeper's dialog trees run tonight: he greets, and is asked
        -- about the tide and the lamp; before the last look the player asks
        -- him about the tide once more, and his reply stays in the harbour's
        -- caption.
        if require("demo_dialog.lua").Play() == false then
            return
        end
        require("demo_dialog.lua").Ask("tide")
        -- Last, the keeper speaks his closing line through a chore; it
        -- shows in the caption over his head, and the night ends while it
        -- does.
        local closing = Load("keeper_closing.chore")
        if closing ~= nil then
            SubtitleSetCreateCallback("DemoOnClosingLine")
            ChorePlay(closing)
            -- The caption writes his words out over most of the line.
            Sleep(2.5)
        end
        story.WaitFrames(8)
        story.ShowView("harbour")
        EngineQuit()
    end)
    return
end

-- The game's settings, a property set read and written as a table.
local settings = Load("demo.prop")
local title = settings["Demo Title"]
settings["Demo Title"] = title .. " (visited)"
DemoLog("\"" .. title .. "\" begins; the settings now call it \"" .. settings["Demo Title"] .. "\".")

-- The entry calls of the two scenes.
function DemoOnHarbourOpened(how)
    require("demo_harbour.lua").PlaySounds()
    DemoLog("The harbour opens " .. how .. ".")
end
function lighthouse()
    DemoLog("The lighthouse opens.")
end

-- The tide board's caption takes two lines of one a page: it shows the
-- first, and a reader moves it on to the second. It is put out for the
-- reading and taken in again.
local function ReadTideBoard()
    local function Reads()
        local page = TextGetCurPage("tide_board")
        -- A line keeps the line feed that ends it.
        local line = string.gsub(TextGetLines("tide_board")[page + 1], "%s+$", "")
        return "\"" .. line .. "\" (page " .. (page + 1) .. " of " .. TextGetNumPages("tide_board") .. ")"
    end
    AgentHide("tide_board", false)
    story.WaitFrames(2)
    DemoLog("The tide board reads " .. Reads() .. ".")
    TextCreatePlaybackController("tide_board")
    local moved = TextAdvancePage("tide_board")
    story.WaitFrames(2)
    DemoLog("The board is moved on (" .. tostring(moved) .. "); it reads " .. Reads() .. ".")
    AgentHide("tide_board", true)
end

-- The harbour: the boat comes in, the fishing net is hung out.
local function VisitHarbour()
    SceneOpen("harbour", "DemoOnHarbourOpened", "at dawn")
    story.WaitFrames(2)
    DemoLog("At the harbour: " .. table.concat(SceneGetAgentNames("harbour"), ", "))
    story.ShowView("harbour")
    DemoLog("Over the harbour master's head, in rose: \"" .. TextGetLines("harbour_master")[1] .. "\".")
    DemoLog("The sign on the pier reads \"" .. TextGetLines("lighthouse_sign")[1] .. "\" on its blue board.")
    ReadTideBoard()
    require("demo_sound.lua").HearHarbour()
    require("demo_harbour_book.lua").Play()
    local harbourKeys = AgentGetProperties(SceneGetSceneAgent("harbour"))
    local reverbType = PropertyGetKeyType(harbourKeys, "Scene Audio Reverb")
    DemoLog("The harbour's reverb is chosen by preset: " ..
            tostring(reverbType == StringToSymbol("SoundReverbPreset")) .. ".")
    local boat = AgentFind("boat")
    AgentSetPos(boat, Vector(1, 0, 6))
    DemoLog("The boat moves to the pier at " .. tostring(AgentGetWorldPos(boat)) .. ".")
    local net = AgentFind("fishing_net")
    AgentHide(net, false)
    DemoLog("The fishing net is hung out (hidden: " .. tostring(AgentIsHidden(net)) .. ").")
end

-- The lighthouse replaces the harbour and brings the shore folk along,
-- the project's loading screen fading in while it opens; the lamp is lit.
local function VisitLighthouse()
    require("demo_sound.lua").LetTuneDrift()
    SceneOpen("lighthouse")
    -- The harbour's last frame is drawn without the loading screen; the
    -- screen comes up once the lighthouse has begun to open.
    WaitForNextFrame()
    OverlayShowLoadingScreen(true)
    story.WaitFrames(2)
    if OverlayIsLoadingScreenShowing() then
        DemoLog("The loading screen shows while the lighthouse opens.")
    end
    OverlayShowLoadingScreen(false)
    DemoLog("Now open: " .. table.concat(SceneGetActiveSceneNames(true), ", ") ..
            "; the gull came with the shore folk.")
    if AgentFind("sea_mist") then
        DemoLog("The sea mist still hangs over the water.")
    else
        DemoLog("The sea mist that hung over the water last night has lifted; it never stays past the night.")
    end
    story.ShowView("lighthouse")
    require("demo_sound.lua").HearDrift()
    local lamp = AgentGetProperties("lamp")
    lamp[StringToSymbol("Lamp Lit")] = true
    DemoLog("The keeper lights " .. lamp["Demo Description"] .. ".")
    -- Sparks rise from the gallery under the lamp while it burns, in bursts
    -- that its VFX group re-triggers; embers drift from the keeper's chimney.
    ThreadStart(function()
        story.WaitFrames(6)
        local delay = AgentGetProperties("lamp_sparks")["Spawn - Delay"]
        DemoLog("Sparks rise from the gallery under the lamp in bursts every " .. tostring(delay) .. " seconds.")
        -- How many are aglow follows the frames this machine ran: the story
        -- tells only whether the fire has caught.
        local aglow = ParticleEmitterGetCount("chimney_embers")
        DemoLog("Embers drift from the keeper's chimney, " .. (aglow > 0 and "some of them aglow." or "none aglow yet."))
    end)
    local echo = SceneGetSoundReverbAgent("lighthouse")
    local ears = SceneGetSoundListenerAgent("lighthouse")
    DemoLog("The lighthouse's sound: the reverb of " .. AgentGetName(echo) .. " (intensity " ..
            tostring(AgentGetProperties(echo)["Sound Reverb - Intensity"]) .. "), heard by " .. AgentGetName(ears) ..
            " following " .. AgentGetProperties(ears)["Sound Listener - Listener Agent"] .. ".")
    local screen = AgentGetProperties("storm_screen")
    DemoLog("The lamp room's screen keeps \"" .. screen["Movie name"] .. "\" (looping: " ..
            tostring(screen["Movie looping"]) .. ", volume " .. tostring(screen["Movie volume scale"]) .. ").")
end

-- The evening saved in the user's folder, with the lamp hung higher; the
-- same bundle filled again without being written.
local function SaveEvening()
    AgentSetPos(AgentFind("lamp"), Vector(0, 23, 0))
    local file = SaveGame(kSave)
    SaveGameToBundle(kSave)
    DemoLog("The evening is saved in \"" .. file .. "\".")
    local gull = AgentGetProperties("gull")
    DemoLog("The shore folk are saved as the lighthouse borrowed them: the gull is still " ..
            tostring(gull["Demo Description"]) .. ".")
end

-- A gull circles while the visit goes on.
local gull = ThreadStart(function(rounds)
    for round = 1, rounds do
        Sleep(0.05)
        DemoLog("A gull circles overhead (" .. round .. " of " .. rounds .. ").")
    end
end, 3)

-- The evening; a script fault in it ends the game with an error instead of
-- leaving it running without a story.
local function PlayEvening()
    while ThreadIsRunning(gull) do
        WaitForNextFrame()
    end
    VisitHarbour()
    VisitLighthouse()
    -- The evening, told by the game's other scripts, one chapter each,
    -- each noted in the keeper's logbook.
    local logbook = require("demo_logbook.lua")
    logbook.Open()
    for _, chapter in ipairs({"demo_properties.lua", "demo_logic.lua", "demo_engine.lua", "demo_system.lua",
                              "demo_math.lua", "demo_cursors.lua", "demo_input.lua", "demo_layout.lua",
                              "demo_resources.lua", "demo_sound.lua", "demo_text.lua", "demo_records.lua", "demo_story.lua",
                              "demo_render.lua", "demo_agents.lua", "demo_platform.lua"}) do
        logbook.Note(chapter)
        if require(chapter).Play() == false then
            return
        end
    end
    logbook.Play()
    -- The skiff's camera gives the view back to the lighthouse's own.
    CameraActivate("lighthouse_camera")
    story.WaitFrames(2)
    SaveEvening()
    require("demo_cloud.lua").Play()
    require("demo_files.lua").Play()
    DemoLog("Night falls; the engine restarts.")
    SetResetUserBit(0, true)
    ResetEngine()
end

ThreadStart(function()
    local played, problem = pcall(PlayEvening)
    if not played then
        story.Fail(tostring(problem))
    end
end)
