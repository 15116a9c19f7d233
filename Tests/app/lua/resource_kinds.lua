-- Each resource kind a game is made of, made in memory by its extension,
-- then made in the user folder, saved through its own stream form,
-- unloaded, read back as the same kind and removed.
local kinds = {
    {"round_trip.ptable", "PhonemeTable"},
    {"round_trip.chore", "Chore"},
    {"round_trip.anm", "Animation"},
    {"round_trip.font", "Font"},
}
for _, kind in ipairs(kinds) do
    local file, handle = kind[1], "Handle<" .. kind[2] .. ">"
    expect_eq(Create(file), true, file .. " is made in memory")
    expect_eq(TypeName(Load(file)), handle, file)
    local stored = "logical:<User>/" .. file
    expect_eq(Create(stored), true, stored .. " is made")
    expect_eq(Save(stored), true, stored .. " is saved")
    Unload(stored)
    expect_eq(ResourceIsLoaded(stored), false, stored .. " is unloaded")
    expect_eq(TypeName(Load(stored)), handle, stored .. " reads back")
    expect_eq(ResourceDelete(stored), true, stored .. " is removed")
    expect_eq(ResourceExists(stored), false, stored .. " is gone")
end
