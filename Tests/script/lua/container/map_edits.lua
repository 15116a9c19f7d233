-- Edits of the map {alpha = 1, beta = 2}; setting by key goes through the
-- map's notifying set, which notifies twice.
local S, I, R = ContainerSetElement, ContainerInsertElement, ContainerRemoveElement
run_edits(function() return NewMap("alpha", 1, "beta", 2) end, {
    -- function, arguments, contents after, notifications, reports
    {S, {C, "gamma", 3}, "alpha=1,beta=2,gamma=3", 2, 0},
    {S, {C, "alpha", 9}, "alpha=9,beta=2", 2, 0},
    {S, {C, "alpha"}, "alpha=0,beta=2", 2, 0},
    {S, {C, 1, 9}, "alpha=1,beta=9", 1, 0},
    {S, {C, 2, 9}, "alpha=1,beta=2", 0, 1},
    {I, {C, 5, "delta"}, "alpha=1,beta=2,delta=5", 2, 0},
    {I, {C, 5, "alpha"}, "alpha=5,beta=2", 2, 0},
    {I, {C, {}, "delta"}, "alpha=1,beta=2", 0, 1},
    {R, {C, "beta"}, "alpha=1", 1, 0},
    {R, {C, "Beta"}, "alpha=1,beta=2", 0, 0},
    {R, {C, "be"}, "alpha=1,beta=2", 0, 0},
    {R, {C, 0}, "beta=2", 1, 0},
    {R, {C, 2}, "alpha=1,beta=2", 0, 1},
    {ContainerClear, {C}, "", 2, 0},
})

local c = NewMap("alpha", 1, "beta", 2)
expect_report("ScriptError", "ContainerSetElement: argument 2: no position in 0..1", function() S(c, 2, 9) end)
expect_report("ScriptError", "ContainerInsertElement: argument 2: does not convert to the container's element",
              function() I(c, {}, "delta") end)
