-- The callback names a cursor calls when it rolls onto or off an agent.
CursorEnableMultiple(true, 2)
RolloverSetRolledOnCallback("OnLamp")
RolloverSetRolledOffCallback("OffLamp", 1)
expect_report("ScriptError", "RolloverSetRolledOffCallback: argument 2: there is no cursor 5",
              function() RolloverSetRolledOffCallback("Stray", 5) end)
expect_report("ScriptError", "RolloverSetRolledOnCallback: argument 1: function name expected, got number",
              function() RolloverSetRolledOnCallback(42) end)  -- nothing set
expect_no_report("ScriptError", function() RolloverSetRolledOffCallback(nil) end)  -- no callback
RolloverResetStatus()
