-- Run with the controllers "older" and "younger" (both named "walk",
-- length 2, stopped), "root" (length 4) with its child "child" (length 4),
-- "choreplayer" playing "dance.chore", "spare" (length 1, stopped), and
-- StepControllers(seconds) running the frame's controller pass.
expect_answers({
    -- Nothing to act on: the empty answer of each function.
    {"ControllerGetLength", {nil}, {n = 1}},
    {"ControllerIsPlaying", {nil}, {false}},
    {"ControllerGetTime", {nil}, {0}},
    {"ControllerGetContribution", {nil}, {0}},
    {"ControllerGetPriority", {nil}, {n = 1}},
    {"ControllerGetParent", {nil}, {n = 1}},
    {"ControllerGetChore", {older}, {n = 1}},
    {"ControllerKill", {nil}, {}},
    {"ControllerFind", {"nobody"}, {n = 1}},
    -- Finding and parents.
    {"ControllerFind", {"walk"}, {younger}},
    {"ControllerGetParent", {older}, {older}},
    {"ControllerGetParent", {older, false}, {n = 1}},
    {"ControllerGetParent", {child}, {root}},
    {"ControllerGetParent", {child, false}, {root}},
    {"ControllerGetChore", {choreplayer}, {ChoreHandle}},
    -- Lengths, times and weights.
    {"ControllerGetLength", {older}, {2}},
    {"ControllerSetLength", {older, 3}, {}},
    {"ControllerGetLength", {older}, {3}},
    {"ControllerSetTime", {older, -0.5}, {}},
    {"ControllerGetTime", {older}, {2.5}},
    {"ControllerSetTimePercent", {older, 0.5}, {}},
    {"ControllerGetTime", {older}, {1.5}},
    {"ControllerSetVolume", {older, 0.25}, {}},
    {"ControllerGetContribution", {older}, {0.25}},
    {"ControllerSetContribution", {older, 0.5}, {}},
    {"ControllerGetContribution", {older}, {0.5}},
    -- Priorities are truncated toward zero and held to the integer range.
    {"ControllerSetPriority", {older, 7.9}, {}},
    {"ControllerGetPriority", {older}, {7}},
    {"ControllerSetPriority", {older, -7.9}, {}},
    {"ControllerGetPriority", {older}, {-7}},
    {"ControllerSetPriority", {older, 1e30}, {}},
    {"ControllerGetPriority", {older}, {2147483647}},
    {"ControllerSetPriority", {older, -1e30}, {}},
    {"ControllerGetPriority", {older}, {-2147483648}},
    {"ControllerSetPriority", {older, 0/0}, {}},
    {"ControllerGetPriority", {older}, {0}},
})

-- A value that holds no controller is none: the empty answer, without a
-- report.
for _, row in ipairs({
    {"ControllerGetLength", {"walk"}, nil},
    {"ControllerIsPaused", {{}}, false},
}) do
    local result
    expect_no_report("ScriptError", function() result = _G[row[1]](table.unpack(row[2])) end, row[1])
    expect_eq(result, row[3], row[1])
end

-- Playing: the skip of the first pass counts as playing.
ControllerSetTime(younger, 0)
expect_eq(ControllerIsPlaying(younger), false, "stopped")
ControllerPlay(younger)
expect_eq(ControllerIsPlaying(younger), true, "played")
StepControllers(0.5)
expect_eq(ControllerGetTime(younger), 0, "the first pass is skipped")
StepControllers(0.5)
expect_eq(ControllerGetTime(younger), 0.5, "then it runs")
ControllerSetTimeScale(younger, 2)
StepControllers(0.25)
expect_eq(ControllerGetTime(younger), 1, "twice as fast")
ControllerPause(younger)
StepControllers(0.5)
StepControllers(0.5)
expect_eq(ControllerGetTime(younger), 1, "paused")
expect_eq(ControllerIsPaused(younger), true, "paused")
ControllerStop(younger)
expect_eq(ControllerIsPlaying(younger), false, "stopped again")

-- A child whose root is paused is paused.
ControllerPause(root)
expect_eq(ControllerIsPaused(child), true, "the root's pause")
ControllerStop(root)
expect_eq(ControllerIsPaused(child), false, "no pause")

-- A looping controller wraps; end pause holds it at its end.
ControllerSetTime(root, 0)
ControllerSetLooping(root, true)
ControllerPlay(root)
StepControllers(0.1)
StepControllers(4.5)
expect_eq(ControllerGetTime(root), 0.5, "wrapped")
ControllerSetLooping(root, false)
ControllerSetEndPause(root, true)
StepControllers(4)
expect_eq(ControllerGetTime(root), 4, "at its end")
expect_eq(ControllerIsPaused(root), true, "end pause")

-- Fades: in over a second, smooth; then out, which ends it.
ControllerSetTime(younger, 0)
ControllerSetContribution(younger, 1)
ControllerSetTimeScale(younger, 1)
ControllerFadeIn(younger, 1, true)
expect_eq(ControllerGetContribution(younger), 0, "starts from nothing")
StepControllers(0.1)
StepControllers(0.5)
expect_eq(ControllerGetContribution(younger), 0.5, "halfway at half the time")
StepControllers(0.5)
expect_eq(ControllerGetContribution(younger), 1, "all in")
ControllerFadeOut(younger, 0.5)
StepControllers(0.25)
StepControllers(0.25)
expect_eq(ControllerGetContribution(younger), 0, "all out")
StepControllers(0.1)
expect_eq(ControllerIsPlaying(younger), false, "ended by its fade")

-- The clock's rules: loops wrap and count, backwards wraps from the end,
-- set times wrap or clamp, no length takes the time as length, and a
-- controller without time sync keeps time 0.
ControllerSetLooping(spare, true)
ControllerSetTime(spare, 0.9)
ControllerPlay(spare)
StepControllers(0.1)
StepControllers(0.3)
expect_near(ControllerGetTime(spare), 0.2, 1e-5)
ControllerSetTimeScale(spare, -1)
ControllerSetTime(spare, 0.1)
StepControllers(0.3)
expect_near(ControllerGetTime(spare), 0.8, 1e-5)
ControllerStop(spare)
ControllerSetTimeScale(spare, 1)
ControllerSetLooping(spare, false)
ControllerSetLength(spare, 2)
ControllerSetTime(spare, -0.5)
expect_eq(ControllerGetTime(spare), 1.5, "before the start wraps from the end")
ControllerSetTime(spare, 5)
expect_eq(ControllerGetTime(spare), 2, "past the end clamps")
ControllerSetLooping(spare, true)
ControllerSetTime(spare, 5)
expect_eq(ControllerGetTime(spare), 1, "past the end of a loop wraps")
ControllerSetLooping(spare, false)
ControllerSetLength(spare, 0)
ControllerSetTime(spare, 3)
expect_eq(ControllerGetLength(spare), 3, "no length takes the time")
ControllerSetTime(spare, 1)
ControllerDisableTimeSync(spare, true)
ControllerPlay(spare)
StepControllers(0.5)
StepControllers(0.5)
expect_eq(ControllerGetTime(spare), 0, "without time sync")
-- A smooth fade in to 0.6 over 0.5 is at 0.3 halfway.
ControllerDisableTimeSync(spare, false)
ControllerSetTime(spare, 0)
ControllerSetContribution(spare, 0.6)
ControllerFadeIn(spare, 0.5, true)
StepControllers(0.1)
StepControllers(0.25)
expect_near(ControllerGetContribution(spare), 0.3, 1e-5)
ControllerKill(spare)

-- Flags of their own, and a name.
ControllerSetMirrored(older, true)
ControllerSetVoice(older, true)
ControllerSetMusic(older, 1)
ControllerSetAmbient(older, true)
ControllerDrift(older, true)
ControllerDisableTimeSync(older, true)
ControllerSetName(older, "run")
expect_eq(ControllerFind("run"), older, "renamed")
ControllerSetSoundVolume(older, 0.5)
ControllerKill(older)
expect_eq(ControllerIsPlaying(older), false, "killed")
