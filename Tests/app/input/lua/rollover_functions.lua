-- The callback names a cursor calls when it rolls onto or off an agent.
CursorEnableMultiple(true, 2)
RolloverSetRolledOnCallback("OnLamp")
RolloverSetRolledOffCallback("OffLamp", 1)
RolloverSetRolledOffCallback("Stray", 5)      -- no cursor 5: reported
RolloverSetRolledOnCallback(42)                -- not a name: reported, nothing set
RolloverSetRolledOffCallback(nil)              -- no callback
RolloverResetStatus()
