-- The module sets an engine start builds, read by name as a game reads
-- them, in a game folder that ships none of them. One row per set: a key
-- and its default, and for a set without keys of its own nil.

local cases = {
    {set = "module_dialog_choice.prop", key = "Text String", want = "Dialog Choice"},
    {set = "module_dialog_choice.prop", key = "Game Selectable", want = true},
    {set = "module_soundsnapshot.prop", key = "Sound Snapshot - Intensity", want = 1.0},
    {set = "module_soundsnapshot.prop", key = "Sound Snapshot - Active", want = false},
    {set = "module_soundevent_emitter.prop", key = "Sound Event Emitter - Max Distance (Legacy)", want = 10.0},
    {set = "module_sound_sfx_interface.prop", key = nil},
    {set = "module_sound_event_preload_interface.prop", key = "Sound Event Preload - Common Folders", want = {}},
    -- Its keys come from its parent, the preload interface's set.
    {set = "common_sound_event_preload.prop", key = "Sound Event Preload - Scene Folders", want = {}},
    {set = "module_footsteps2.prop", key = "Footsteps2 - Max Height", want = 0.075},
    {set = "module_footsteps2.prop", key = "Footsteps2 - Volume", want = 1.0},
    {set = "module_dialog.prop", key = "Dialog Name", want = "default"},
    {set = "module_dialog.prop", key = "Dialog Branch", want = ""},
    {set = "module_sound_music_interface.prop", key = "Sound Music - Volume", want = 1.0},
    {set = "module_sound_ambience_interface.prop", key = "Sound Ambience - Play", want = false},
    {set = "module_sound_3d_params.prop", key = "Sound3d: Max distance", want = 30.0},
    -- Through its parent, the distances' set.
    {set = "module_sound_3d.prop", key = "Sound3d: Min distance", want = 5.0},
    {set = "module_sound_3d.prop", key = "Sound3d: Pitch", want = 1.0},
    {set = "module_text.prop", key = "Text Alpha Multiply", want = 1},
    {set = "module_text2.prop", key = "Text Double Sided", want = true},
    {set = "module_cursor.prop", key = "Cursor Size", want = 32},
    {set = "module_logicGroup_logicItem_dlgNode.prop", key = "Execution Count", want = 0},
    {set = "module_null.prop", key = nil},
    {set = "module_dlgProps_OutputIndex.prop", key = "Output Index", want = 10000},
    {set = "module_dlgProps_ScriptOutput.prop", key = "Include In Script Output", want = true},
    {set = "module_sound_data.prop", key = "Sound Data: Volume dB", want = 0.0},
    {set = "module_sound_data.prop", key = "Sound Data: Pitch Cents", want = 0},
    {set = "module_sound_data.prop", key = "Sound Data: Play as Stream", want = false},
    {set = "module_sound_data.prop", key = "Sound Data: Low Pass Filter Cutoff Frequence", want = 22000.0},
    {set = "module_sound_data.prop", key = "Sound Data: High Pass Filter Cutoff Frequence", want = 0.0},
}

local function same(got, want)
    if type(want) == "table" then
        return type(got) == "table" and #got == #want
    end
    if type(want) == "number" then
        return type(got) == "number" and math.abs(got - want) < 1e-6
    end
    return got == want
end

function check_module_default_sets()
    local failures = {}
    for _, case in ipairs(cases) do
        if PropertyNumKeys(case.set) == nil then
            table.insert(failures, case.set .. " does not load")
        elseif case.key ~= nil then
            local got = PropertyGet(case.set, case.key)
            if not same(got, case.want) then
                table.insert(failures, case.set .. " '" .. case.key .. "' is " .. tostring(got))
            end
        elseif PropertyNumKeys(case.set) ~= 0 then
            table.insert(failures, case.set .. " holds keys")
        end
    end
    assert(#failures == 0, table.concat(failures, "; "))
end

-- An agent whose class is the choice module reads its keys as a game's
-- script does; `selectable` is what the game's own set, or the built one,
-- holds.
function check_choice_agent(agentName, selectable, text)
    local agent = AgentFind(agentName)
    assert(agent, agentName .. " exists")
    local got = AgentGetProperty(agent, "Game Selectable")
    assert(got == selectable, "Game Selectable is " .. tostring(got))
    if text ~= nil then
        local string = AgentGetProperty(agent, "Text String")
        assert(string == text, "Text String is " .. tostring(string))
    end
end
