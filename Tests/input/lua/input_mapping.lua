-- The input mapping as a game drives it. Each row of mapping_cases runs its
-- setup, then one frame before each of its checks. `seen` collects one line
-- per script call: "tag code type controller agentName".

local function line(tag, event)
    return string.format("%s %d %d %d %s", tag, event.code, event.type, event.controller, event.agentName)
end

function record(tag)
    return function(event) seen[#seen + 1] = line(tag, event) end
end

local function expect_seen(...)
    expect_eq(table.concat(seen, "|"), table.concat({...}, "|"))
end

local function expect_active(...)
    expect_eq(table.concat(InputMapperGetActiveMapperNames(), ","), table.concat({...}, ","))
end

local centre = {x = 0.5, y = 0.5}        -- over the crate
local left = {x = 0.25, y = 0.5}         -- over the old lamp
local corner = {x = 0, y = 0}            -- over nothing

function begin_case(row)
    seen = {}
    OnLeft = record("OnLeft")
    OnLeftSecond = record("OnLeftSecond")
    OnConfirm = record("OnConfirm")
    OnRollOn = record("OnRollOn")
    OnRollOff = record("OnRollOff")
    row.setup()
end

function end_case()
    InputMapperDeactivateAll()
    set_input_enabled(true)
    CursorSetPos(corner)
end

mapping_cases = {
    {
        name = "events reach every active mapper in queue order, oldest activation first",
        setup = function()
            InputMapperActivate("clicks")
            InputMapperActivate("second")
            expect_active()   -- pending until the pass
            InputMapperQueueEvent(816, 0)
            InputMapperQueueEvent(768, 0)
        end,
        checks = {
            function()
                expect_seen("OnLeft 816 0 4 ", "OnLeftSecond 816 0 4 ", "OnConfirm 768 0 4 ")
                expect_active("clicks", "second")
            end,
        },
    },
    {
        name = "a left click queues the mouse button, then the abstract confirm",
        setup = function()
            InputMapperActivate("clicks")
            queue_raw(0x1080, 0)
            queue_raw(0x1081, 0)   -- the right click maps to codes no mapping matches
        end,
        checks = {
            function() expect_seen("OnLeft 816 0 -1 ", "OnConfirm 768 0 -1 ") end,
        },
    },
    {
        name = "the player's click on the window, and keys: a held key's repeats queue nothing",
        setup = function()
            OnReturn = record("OnReturn")
            OnReturnUp = record("OnReturnUp")
            InputMapperActivate("clicks")
            InputMapperActivate("keys")
            CursorSetPos(centre)
            click(400, 200)
            press(13, true)
            press(13, true, true)
            press(13, true, true)
            press(13, false)
        end,
        checks = {
            function()
                expect_seen("OnLeft 816 0 -1 crate", "OnConfirm 768 0 -1 crate", "OnReturn 13 0 -1 ",
                            "OnReturnUp 13 1 -1 ")
            end,
        },
    },
    {
        name = "nothing passes while input is disabled, and the queue is emptied",
        setup = function()
            InputMapperActivate("clicks")
            set_input_enabled(false)
            InputMapperQueueEvent(816, 0)
            queue_raw(816, 0)
        end,
        checks = {
            function() expect_seen() set_input_enabled(true) end,
            function() expect_seen() end,
        },
    },
    {
        name = "scripts queue engine codes 1 to 1026 only, from controller 4",
        setup = function()
            InputMapperClear("edits")
            for _, code in ipairs({0, 1026, 1027, 1280, -5, 4224}) do
                InputMapperAddEvent("edits", code, 0, "OnLeft")
            end
            InputMapperActivate("edits")
            for _, code in ipairs({0, 1026, 1027, 1280, -5, 4224}) do
                InputMapperQueueEvent(code, 0)
            end
        end,
        checks = {
            function() expect_seen("OnLeft 1026 0 4 ") end,
        },
    },
    {
        name = "a mapper activated during dispatch starts at the next pass with a targeted rollover",
        setup = function()
            CursorSetPos(centre)
            RolloverResetStatus()
            OnLeft = function(event)
                record("OnLeft")(event)
                InputMapperActivate("rollover")
            end
            InputMapperActivate("clicks")
            InputMapperQueueEvent(816, 0)
        end,
        checks = {
            function()
                expect_seen("OnLeft 816 0 4 ")
                assert(InputMapperIsActive("rollover"))
                expect_active("clicks")
            end,
            function()
                expect_seen("OnLeft 816 0 4 ", "OnRollOn 800 0 -1 crate")
                expect_active("clicks", "rollover")
                CursorSetPos(left)
            end,
            function()
                expect_seen("OnLeft 816 0 4 ", "OnRollOn 800 0 -1 crate", "OnRollOff 800 1 -1 crate",
                            "OnRollOn 800 0 -1 old lamp")
                CursorSetPos(corner)
            end,
            function()
                expect_eq(seen[#seen], "OnRollOff 800 1 -1 old lamp")
            end,
        },
    },
    {
        name = "after RolloverResetStatus the agent under the pointer counts as new, with no roll-off",
        setup = function()
            CursorSetPos(centre)
            InputMapperActivate("rollover")
        end,
        checks = {
            function()
                expect_seen("OnRollOn 800 0 -1 crate")
                RolloverResetStatus()
            end,
            function() expect_seen("OnRollOn 800 0 -1 crate", "OnRollOn 800 0 -1 crate") end,
            function() expect_eq(#seen, 2, "the same agent: nothing new") end,
        },
    },
    {
        name = "handler tables take the event as methods; the globals are not called",
        setup = function()
            local function handler(tag)
                local h = {}
                h.OnLeft = function(self, event)
                    assert(self == h, "the handler is the first argument")
                    record(tag)(event)
                end
                return h
            end
            first, second = handler("first"), handler("second")
            InputMapperAddHandler("clicks", first)
            InputMapperAddHandler("clicks", second)
            assert(InputMapperIsActive("clicks"), "the first handler activates")
            InputMapperQueueEvent(816, 0)
        end,
        checks = {
            function()
                table.sort(seen)
                expect_seen("first 816 0 4 ", "second 816 0 4 ")
                InputMapperRemoveHandler("clicks", first)
                InputMapperRemoveHandler("clicks", {OnLeft = second.OnLeft})   -- not attached
                assert(InputMapperIsActive("clicks"))
                InputMapperRemoveHandler("clicks", second)
                assert(not InputMapperIsActive("clicks"), "the last handler's removal deactivates")
                expect_report("ScriptError", "InputMapperAddHandler", function() InputMapperAddHandler("clicks", nil) end)
                expect_report("ScriptError", "InputMapperAddHandler",
                              function() InputMapperAddHandler("nowhere", first) end)
                assert(not InputMapperIsActive("clicks"))
            end,
        },
    },
    {
        name = "<AGENT> names the agent's function, spaces as underscores; without an agent the name stays",
        setup = function()
            Use_old_lamp = record("lamp")
            _G["Use_<AGENT>"] = record("literal")
            InputMapperActivate("named")
            InputMapperQueueEvent(816, 0, "old lamp")
            InputMapperQueueEvent(816, 0)
            InputMapperQueueEvent(816, 0, AgentFind("crate"))
        end,
        checks = {
            -- "Use_crate" is no function: reported, and nothing is called.
            function() expect_seen("lamp 816 0 4 old lamp", "literal 816 0 4 ") end,
        },
    },
    {
        name = "a shown cursor rolls onto and off agents with the rollover module; a hidden one does not",
        setup = function()
            rolls = {}
            OnCursorOn = function(agent) rolls[#rolls + 1] = "on " .. AgentGetName(agent) end
            OnCursorOff = function(agent) rolls[#rolls + 1] = "off " .. AgentGetName(agent) end
            RolloverSetRolledOnCallback("OnCursorOn")
            RolloverSetRolledOffCallback("OnCursorOff")
            CursorHide(false)
            CursorSetPos(centre)
        end,
        checks = {
            function()
                expect_eq(table.concat(rolls, "|"), "on crate")
                CursorSetPos(left)
            end,
            function()
                expect_eq(table.concat(rolls, "|"), "on crate|off crate|on old lamp")
                CursorHide(true)
                CursorSetPos(centre)
            end,
            function()
                expect_eq(table.concat(rolls, "|"), "on crate|off crate|on old lamp")
                RolloverSetRolledOnCallback(nil)
                RolloverSetRolledOffCallback(nil)
                RolloverResetStatus()
            end,
        },
    },
    {
        name = "a mapper deactivating itself gets no further mappings, and the walk ends",
        setup = function()
            Quit = function(event)
                record("Quit")(event)
                InputMapperDeactivate("quitter")
            end
            AfterQuit = record("AfterQuit")
            InputMapperActivate("quitter")
            InputMapperActivate("second")
            InputMapperQueueEvent(816, 0)
        end,
        checks = {
            function()
                expect_seen("Quit 816 0 4 ")
                expect_active("second")
            end,
        },
    },
    {
        name = "a callback that destroys the event's agent: the deletion waits for the scene's update",
        setup = function()
            Spoil = function(event)
                record("Spoil")(event)
                AgentDestroy("old lamp")
            end
            AfterSpoil = record("AfterSpoil")
            InputMapperActivate("spoiler")
            InputMapperQueueEvent(816, 0, "old lamp")
        end,
        checks = {
            function()
                expect_seen("Spoil 816 0 4 old lamp", "AfterSpoil 816 0 4 old lamp")
                InputMapperQueueEvent(816, 0, "old lamp")
            end,
            function() expect_seen("Spoil 816 0 4 old lamp", "AfterSpoil 816 0 4 old lamp", "Spoil 816 0 4 ",
                                   "AfterSpoil 816 0 4 ") end,
        },
    },
    {
        name = "a callback that closes every scene under the cursor's agent",
        setup = function()
            CursorSetPos(centre)
            RolloverResetStatus()
            OnLeft = function(event)
                record("OnLeft")(event)
                SceneRemoveAll()
            end
            InputMapperActivate("clicks")
            InputMapperActivate("rollover")
            InputMapperQueueEvent(816, 0, "crate")
            InputMapperQueueEvent(816, 0, "crate")
        end,
        checks = {
            function() expect_seen("OnLeft 816 0 4 crate", "OnLeft 816 0 4 ", "OnRollOn 800 0 -1 ") end,
            function() expect_eq(#seen, 3, "no roll-off for an agent that died") end,
        },
    },
}
