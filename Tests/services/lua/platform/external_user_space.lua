-- Names that could leave the documents folder are refused: false, reported,
-- and the callback is not called.
local called = 0
local function count(ok) called = called + 1 end
local refused = {"..", ".", "...", "a/b", "a\\b", "/abs", "C:saves", "a\1b", "tab\tname", "a\127b", ""}
for _, name in ipairs(refused) do
    expect_report("ScriptError", "PlatformMountExternalUserSpace", function()
        expect_eq(PlatformMountExternalUserSpace("<Refused>/", {directory_name = name}, count), false, name)
    end, name)
end
expect_report("ScriptError", "PlatformMountExternalUserSpace", function()
    expect_eq(PlatformMountExternalUserSpace("<Refused>/", {}, count), false, "no name")
end)
expect_eq(called, 0, "no callback for a refused name")

-- Mounted twice under one name: true both times, the callback called both
-- times with true, by function and by a global function's name.
local answers = {}
function on_mounted(ok) answers[#answers + 1] = ok end
expect_eq(PlatformMountExternalUserSpace("<Exported>/", {directory_name = "Exported Saves"}, on_mounted), true)
expect_eq(PlatformMountExternalUserSpace("<Exported>/", {directory_name = "Exported Saves"}, "on_mounted"), true)
expect_eq(#answers, 2)
expect_eq(answers[1], true)
expect_eq(answers[2], true)

-- Without a callback the mount still answers.
expect_eq(PlatformMountExternalUserSpace("<Exported>/", {directory_name = "Exported Saves"}), true)
expect_eq(PlatformMountExternalUserSpace("<Exported>/", {directory_name = "Exported Saves"}, 5), true)
