-- Run with pier.scene open (see TextScriptTest.cpp) and `text_agents` set:
-- each of them shows "AB BA\nAAA\nB" one line a page, "harbour_master" in
-- a newer text object, "lamp" in an older one.

for _, agent in ipairs(text_agents) do
    expect_eq(TextGetNumPages(agent), 3, agent .. ": pages")

    -- Without a controller the playback has reached page 0.
    TextSetCurPage(agent, 1)
    expect_eq(TextGetCurPage(agent), 1, agent .. ": page set")
    expect_eq(TextAdvancePage(agent), false, agent .. ": no controller, no advance")
    expect_eq(TextGetCurPage(agent), 0, agent .. ": the page the playback has reached")

    local controller = TextCreatePlaybackController(agent)
    expect_eq(controller_name(controller), Symbol("ScriptTextPBC_" .. agent), agent .. ": the controller's name")
    expect_eq(TextAdvancePage(agent), true, agent .. ": the text holds the new controller")
    -- An argument that holds no controller changes nothing.
    TextSetPlaybackController(agent, nil)
    expect_eq(TextAdvancePage(agent), true, agent .. ": the controller kept")
end
