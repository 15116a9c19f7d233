-- Script callbacks that make the engine call them again before they return:
-- each nests deeper until the engine refuses the next call with a report
-- naming the callback, and the game goes on. Every case is one row: `start`
-- registers the callback and sets it off (from the chunk, or from a script
-- thread when `in_thread` is set), the test runs frames, and `after` checks
-- that the game still works. A callback can be registered but not taken
-- back, so each one goes quiet once its row has seen the refusal. The rows
-- are the global `nesting_cases`, by name.
local kRefused = " not run: script calls nest no deeper than "

local function greeting()
    return DlgRun("keeper.dlog", "greeting")
end

-- Sets off the callback's recursion and checks that it ran nested before the
-- engine refused it by name.
local function expect_refused(state, name, set_off)
    state.on = true
    expect_report("ScriptError", name .. kRefused, set_off, name .. " is refused at the bound")
    state.on = false
    assert(state.runs > 1, name .. " ran nested before the refusal (" .. state.runs .. " runs)")
end

-- A dialog started and stopped after the refusal.
local function expect_dialog_runs()
    local id = greeting()
    assert(id ~= -1, "a dialog starts after the refusal")
    expect_eq(DlgIsRunning(id), true, "the later dialog runs")
    DlgStop(id)
    expect_eq(DlgIsRunning(id), false, "the later dialog stops")
end

local cases = {}

-- An end callback that runs and stops a dialog: every stop ends a dialog,
-- which calls the callback again.
local ending = {runs = 0}
cases.dialog_end_stops_a_new_dialog = {
    start = function()
        function NestOnDialogEnd(id)
            ending.runs = ending.runs + 1
            if ending.on then DlgStop(greeting()) end
        end
        DlgAddCallbackDialogEnd("NestOnDialogEnd")
        expect_refused(ending, "NestOnDialogEnd", function() DlgStop(greeting()) end)
    end,
    after = function()
        local runs = ending.runs
        expect_dialog_runs()
        expect_eq(ending.runs, runs + 1, "the end callback is called once for the later dialog")
    end,
}

-- A begin callback that runs a dialog: every run begins one, which calls the
-- callback again. The dialogs it started are stopped once it is refused.
-- Set off from the chunk, or from a script thread as a game's scripts run
-- dialogs, where the callbacks nest inside the thread's resume.
local function begin_case(name, in_thread)
    local state = {runs = 0, started = {}}
    local function run_greeting() table.insert(state.started, greeting()) end
    return {
        in_thread = in_thread,
        start = function()
            _G[name] = function(id)
                state.runs = state.runs + 1
                if state.on then run_greeting() end
            end
            DlgAddCallbackDialogBegin(name)
            expect_refused(state, name, run_greeting)
            for _, id in ipairs(state.started) do
                expect_eq(DlgIsRunning(id), true, "a dialog begun inside the callbacks runs")
                DlgStop(id)
            end
        end,
        after = function()
            for _, id in ipairs(state.started) do
                expect_eq(DlgIsRunning(id), false, "the dialogs begun inside the callbacks stay stopped")
            end
            expect_dialog_runs()
        end,
    }
end
cases.dialog_begin_runs_a_dialog = begin_case("NestOnDialogBegin", false)
cases.dialog_begin_from_a_thread = begin_case("NestOnThreadDialogBegin", true)

-- A camera change callback that pushes the other camera: every push changes
-- the scene's camera, which calls the callback again (a plain protected
-- call, not a thread).
local cameras = {runs = 0}
cases.camera_change_pushes_another_camera = {
    start = function()
        for _, name in ipairs({"nest_camera_a", "nest_camera_b"}) do
            assert(AgentCreate(name, "demo_camera.prop", Vector(0, 2, -6), Vector(0, 0, 0), "lighthouse"),
                   name .. " is made")
        end
        function NestOnCameraChange(name)
            cameras.runs = cameras.runs + 1
            if cameras.on then CameraPush(name == "nest_camera_a" and "nest_camera_b" or "nest_camera_a") end
        end
        SceneAddOnCameraChangeCallback("lighthouse", "NestOnCameraChange")
        expect_refused(cameras, "NestOnCameraChange", function() CameraPush("nest_camera_a") end)
    end,
    after = function()
        local runs = cameras.runs
        CameraActivate("lighthouse_camera")
        expect_eq(cameras.runs, runs + 1, "the camera change callback is called once for a later change")
        expect_eq(AgentGetName(SceneGetCamera("lighthouse")), "lighthouse_camera", "the later camera shows")
    end,
}

nesting_cases = cases
