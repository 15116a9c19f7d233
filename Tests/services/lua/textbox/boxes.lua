-- The script text boxes as a game polls them. Each row: the requests made in
-- one frame, what the player then does in the box the drawing step showed
-- ("ok" with the typed fields, or "cancel"), and what the scripts read.
-- draw(), press_ok(...), press_cancel() and shown() are the test's own.
local function password(email, message, confirm)
    return function() ShowPasswordBox(email, message, confirm) end
end
local function generic(text, prompt)
    return function() ShowGenericTextBox(text, prompt, true, 3, false) end
end

local cases = {
    {"password accepted", {password("me@example.com", "Sign in", true)},
     {"ok", "me@example.com", "secret", "secret"},
     {text = "me@example.com", prompt = "Sign in", confirm = true, fields = 3},
     {"me@example.com", "secret", "secret"}, nil},
    {"password without confirmation", {password("me@example.com")},
     {"ok", "you@example.com", "pw", "dropped"},
     {text = "me@example.com", confirm = false, fields = 2},
     {"you@example.com", "pw", ""}, nil},
    {"password cancelled", {password("me@example.com", "", true)}, {"cancel"},
     {text = "me@example.com", fields = 3}, {nil, nil, nil}, nil},
    {"generic accepted, texts as UTF-8", {generic("Zo\195\171", "Your name?")}, {"ok", "\230\151\165\230\156\172"},
     {text = "Zo\195\171", prompt = "Your name?", fields = 1}, {nil, nil, nil}, "\230\151\165\230\156\172"},
    {"generic accepted empty", {generic()}, {"ok", ""}, {text = "", fields = 1}, {nil, nil, nil}, ""},
    {"generic cancelled", {generic("x")}, {"cancel"}, {text = "x", fields = 1}, {nil, nil, nil}, nil},
    {"a newer request replaces the first", {password("first@example.com"), generic("second")}, {"ok", "2"},
     {text = "second", fields = 1}, {nil, nil, nil}, "2"},
}

expect_eq(IsPasswordBoxSupported(), true)
for _, c in ipairs(cases) do
    local label, requests, action, show, passwordTexts, genericText = table.unpack(c, 1, 6)
    for _, request in ipairs(requests) do request() end
    -- Nothing is shown before the drawing step.
    expect_eq(IsPasswordBoxFinished() and IsGenericTextBoxFinished(), false, label .. ": pending")
    draw()
    local box = shown()
    for key, value in pairs(show) do
        expect_eq(box[key], value, label .. ": shown " .. key)
    end
    expect_eq(IsPasswordBoxFinished() and IsGenericTextBoxFinished(), false, label .. ": open")
    if action[1] == "ok" then
        press_ok(table.unpack(action, 2))
    else
        press_cancel()
    end
    expect_eq(IsPasswordBoxFinished(), true, label .. ": password box finished")
    expect_eq(IsGenericTextBoxFinished(), true, label .. ": generic box finished")
    local email, pw, confirmation = GetPasswordBoxResults()
    expect_eq(email, passwordTexts[1], label .. ": e-mail")
    expect_eq(pw, passwordTexts[2], label .. ": password")
    expect_eq(confirmation, passwordTexts[3], label .. ": confirmation")
    expect_eq(GetGenericTextBoxResults(), genericText, label .. ": generic text")
    if pw then
        -- Read once: the engine kept no copy of the password.
        local again, pwAgain, confirmationAgain = GetPasswordBoxResults()
        expect_eq(again, email, label .. ": e-mail kept")
        expect_eq(pwAgain, "", label .. ": password wiped")
        expect_eq(confirmationAgain, "", label .. ": confirmation wiped")
    end
end
