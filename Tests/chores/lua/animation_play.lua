-- Run with "wave.anm" (2.5 seconds) loaded, "walker", "still" and "idle" as
-- agents, and "missing.anm" not loading.
expect_answers({
    {"AnimationCreate", {}, {false}},
    {"AnimationCreate", {"wave.anm", 3}, {false}},
    {"AnimationGetLength", {"wave.anm"}, {2.5}},
    {"AnimationGetLength", {"missing.anm"}, {0}},
    {"AnimationGetName", {"missing.anm"}, {n = 1}},
    -- Nothing to play on, or nothing to play: nil, and no controller.
    {"PlayAnimation", {"idle", "missing.anm"}, {n = 1}},
    {"PlayAnimationLooping", {nil, "wave.anm"}, {n = 1}},
})
-- An agent name that names none is reported too.
expect_report("ScriptError", "PlayAnimation: no agent is named nobody", function()
    expect_eq(PlayAnimation("nobody", "wave.anm"), nil, "no agent: no controller")
end)
assert(AnimationGetName("wave.anm") ~= nil, "a loaded animation has a name")

-- The priority is truncated toward zero; looping and mirrored as asked.
played = PlayAnimation("idle", "wave.anm", 7.9, true, true)
looping = PlayAnimationLooping("still", "wave.anm")
mirrored = PlayAnimationMirrored("walker", "wave.anm", false)
assert(played ~= nil and looping ~= nil and mirrored ~= nil, "each play gives a controller")
assert(played ~= looping, "each play makes its own controller")
