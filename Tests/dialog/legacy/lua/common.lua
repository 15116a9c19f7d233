-- Helpers of the Dialog functions' case tables.

-- Lists compared item by item, and maps key by key.
function same_list(got, expected, what)
    expect_eq(type(got), "table", what)
    if type(got) ~= "table" then return end
    expect_eq(#got, #expected, what .. ": count")
    for i = 1, math.max(#got, #expected) do
        expect_eq(got[i], expected[i], what .. ": item " .. i)
    end
end

function same_map(got, expected, what)
    for key, value in pairs(expected) do expect_eq(got[key], value, what .. ": " .. key) end
    for key, value in pairs(got) do expect_eq(expected[key], value, what .. ": " .. key .. " is extra") end
end

-- What callbacks and threads report, in order.
events = {}
function log(text) events[#events + 1] = text end
