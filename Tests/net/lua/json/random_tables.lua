-- 10^4 random script values written as JSON, into the global `json_texts`
-- (one text each) for a reader outside the engine to check. The first text
-- is a string holding a quote and a line break.
-- Script numbers are single floats: the generator's products stay below 2^24.
local seed = 12345
local function random(n)
    seed = (seed * 75 + 74) % 65537
    return seed % n
end

local utf8_pieces = {"\195\169", "\226\130\172", "\240\159\152\128"}
local function random_text()
    local parts = {}
    for i = 1, random(12) do
        local pick = random(10)
        if pick == 0 then
            parts[i] = utf8_pieces[random(#utf8_pieces) + 1]
        elseif pick == 1 then
            parts[i] = string.char(random(32))          -- control characters
        elseif pick == 2 then
            parts[i] = ({"\"", "\\", "/", "\n", "\t"})[random(5) + 1]
        elseif pick == 3 and random(20) == 0 then
            parts[i] = "\255"                           -- not UTF-8: null
        else
            parts[i] = string.char(32 + random(95))
        end
    end
    return table.concat(parts)
end

local numbers = {0, -0.0, 1, -1, 0.1, 1e30, -1e-30, 1234567, 3.5e38, 1 / 0, -1 / 0, 0 / 0}
local function random_number()
    if random(3) == 0 then return numbers[random(#numbers) + 1] end
    return (random(2000000) - 1000000) / (random(1000) + 1)
end

local shared = {}
local random_value

local function random_key()
    local pick = random(8)
    if pick == 0 then return random_number() end
    if pick == 1 then return random(2) == 0 end
    if pick == 2 then return Symbol(random_text()) end
    if pick == 3 then return {} end
    if pick == 4 then return print end
    if pick == 5 then return random(5) + 1 end
    return random_text()
end

local function random_table(depth)
    local t = {}
    if random(2) == 0 then
        for i = 1, random(6) do t[i] = random_value(depth + 1) end
    else
        for _ = 1, random(6) do
            local key = random_key()
            if key == key then t[key] = random_value(depth + 1) end
        end
    end
    if random(10) == 0 then t[#t + 1] = t end          -- a cycle
    if random(5) == 0 then t[#t + 1] = shared end       -- shared between tables
    return t
end

random_value = function(depth)
    local pick = random(depth < 5 and 9 or 6)
    if pick == 0 then return random_number() end
    if pick == 1 then return random_text() end
    if pick == 2 then return random(2) == 0 end
    if pick == 3 then return Symbol(random_text()) end
    if pick == 4 then return print end
    if pick == 5 then return nil end
    return random_table(depth)
end

json_texts = {HttpToJson("a\"b\nc")}
for i = 2, 10000 do
    json_texts[i] = HttpToJson(random_table(0))
    -- The engine's own reader takes its writer's text back.
    assert(HttpParseJson(json_texts[i]) ~= nil, "text " .. i .. " reads back: " .. json_texts[i])
end
