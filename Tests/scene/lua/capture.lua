-- Run with quay.scene open. Each barrel starts at (2, 0, 3), shown; it is
-- captured moved and hidden, then moved and shown again before the restore,
-- which brings back what the capture flags chose.
capture_cases = FrameCases({
    -- barrel, flags, the captured position comes back, the captured visibility comes back
    {"barrel_1", 1, true, false},
    {"barrel_2", 2, false, true},
    {"barrel_3", 3, true, true},
    {"barrel_4", nil, true, true},
    {"barrel_5", 7, true, true},
    {"barrel_6", "1", true, true},   -- only a number chooses
}, function(row)
    local barrel = row[1]
    AgentSetPos(barrel, Vector(5, 6, 7))
    AgentHide(barrel, true)
    SceneCaptureAgentInfo("quay", barrel, row[2])
    AgentSetPos(barrel, Vector(9, 9, 9))
    AgentHide(barrel, false)
    SceneRestoreAllAgents("quay")
end, function(row)
    local barrel = row[1]
    expect_eq(AgentGetPos(barrel), row[3] and Vector(5, 6, 7) or Vector(2, 0, 3), barrel .. " position")
    expect_eq(AgentIsHidden(barrel), row[4], barrel .. " hidden")
end)
