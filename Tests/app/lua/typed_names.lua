-- A typed resource argument that names another type's file: the function
-- refuses it, naming itself, the name and both types, and registers
-- nothing, so the file's own type still loads it afterwards.
local refused = {
    -- function, its call, the name, the name's type, the type the function
    -- wants [, its answer when it has nothing to do: nil unless given]
    {"SoundPlay", function(name) return SoundPlay(name) end, "harbour.scene", "Scene", "SoundData"},
    {"AudioPlay", function(name) return AudioPlay(name) end, "demo.landb", "LanguageDB", "SoundData"},
    {"VoicePlay", function(name) return VoicePlay(name) end, "keeper_voice.bank", "SoundEventBankDummy", "SoundData"},
    {"ChorePlay", function(name) return ChorePlay(name) end, "keeper_nod.anm", "Animation", "Chore"},
    {"PlayAnimation", function(name) return PlayAnimation("keeper", name) end, "keeper_nod.chore", "Chore",
     "Animation"},
    {"CursorSetTexture", function(name) return CursorSetTexture(name) end, "demo.font", "Font", "K3Texture"},
    {"TextSetFont", function(name) return TextSetFont("keeper", name) end, "boat.d3dtx", "K3Texture", "Font"},
    {"LanguageSetDatabase", function(name) return LanguageSetDatabase(name) end, "keeper.dlog", "Dlg",
     "LanguageDatabase"},
    {"DlgRun", function(name) return DlgRun(name, "start") end, "english.langdb", "LanguageDatabase", "Dlg", -1},
}
for _, case in ipairs(refused) do
    local fn, call, name, named, wanted, none = case[1], case[2], case[3], case[4], case[5], case[6]
    local text = fn .. ': "' .. name .. '" is a file of type ' .. named .. ", not of type " .. wanted
    local answer = "not called"
    expect_report("ScriptError", text, function() answer = call(name) end, fn)
    expect_eq(answer, none, fn .. " does nothing with " .. name)
end
-- A Symbol names no type of its own: the file it stands for does. A property
-- function given the Symbol of another type's file registers nothing for
-- it, so the file still loads as its own type.
for _, name in ipairs({"harbour.scene", "harbour.wbox"}) do
    PropertyGetKeys(StringToSymbol(name))
    PropertyAddGlobal("demo.prop", StringToSymbol(name))
    expect_eq(Load(name) ~= nil, true, name .. " still loads as its own type after its Symbol named a property set")
end

-- The owners load their files after the refusals.
for _, case in ipairs(refused) do
    local name = case[3]
    expect_eq(ResourceIsLoaded(name) or Load(name) ~= nil, true, name .. " still loads as its own type")
end

-- Names the functions take as before: no extension (the function's own is
-- added), an extension no type claims, a sound file's other extensions, and
-- a type that starts as the wanted one (eyes are an animation).
local kept = {
    -- the call, whether it answers a controller
    {"SoundPlay of a bare name", function() return SoundPlay("gull") end, true},
    {"SoundPlay of a sound extension no type claims", function() return SoundPlay("gull.ogg") end, false},
    {"ChorePlay of an unclaimed extension", function() return ChorePlay("keeper_nod.unclaimed") end, false},
    {"PlayAnimation of eyes", function() return PlayAnimation("keeper", "keeper.eyes") end, true},
}
for _, case in ipairs(kept) do
    local what, call, plays = case[1], case[2], case[3]
    local answer
    expect_no_report("ScriptError", function() answer = call() end, what)
    expect_eq(answer ~= nil, plays, what)
end
