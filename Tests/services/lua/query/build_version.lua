-- Added texts take the episode marker's replacement; empty and repeated
-- texts are dropped; each read gives a new table.
local before = GameEngine_GetBuildVersionInfo()
GameEngine_AddBuildVersionInfo("Demo episode_number not specified (episode_number not specified)")
GameEngine_AddBuildVersionInfo("Demo 101* (101*)")
GameEngine_AddBuildVersionInfo("")
GameEngine_AddBuildVersionInfo(nil)
GameEngine_AddBuildVersionInfo(7)
local after = GameEngine_GetBuildVersionInfo()
expect_eq(#after, #before + 2, "the marker text and 7, once each")
for i = 1, #before do expect_eq(after[i], before[i], "kept " .. i) end
expect_eq(after[#before + 1], "Demo 101* (101*)")
expect_eq(after[#before + 2], "7")
after[#before + 1] = "changed"
expect_eq(GameEngine_GetBuildVersionInfo()[#before + 1], "Demo 101* (101*)", "each call gives a new table")
