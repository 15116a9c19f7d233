-- Every reader against every kind of argument. Each row: the argument (NONE:
-- none at all), the value read, and whether the read is reported (only
-- Get- and Opt-forms ever are).
local v123 = Vector(1, 2, 3)
local zero = Vector(0, 0, 0)
local readers = {
    {"CallToNumber", {
        {3.5, 3.5}, {-2.75, -2.75}, {"2.5", 2.5}, {" 7 ", 7}, {"x", 0}, {"", 0}, {true, 0},
        {{}, 0}, {Sym("a"), 0}, {nil, 0}, {NONE, 0}}},
    {"CallGetNumber", {
        {3.5, 3.5}, {"2.5", 2.5}, {"x", 0, true}, {true, 0, true}, {{}, 0, true}, {Sym("a"), 0, true},
        {nil, 0, true}, {NONE, 0, true}}},
    {"CallOptNumber", {
        {3.5, 3.5}, {"2.5", 2.5}, {0, 0}, {"x", 7, true}, {true, 7, true}, {{}, 7, true},
        {nil, 7}, {NONE, 7}}},
    {"CallToInt32", {
        {3.5, "3"}, {-2.75, "-2"}, {"12", "12"}, {1e10, "2147483647"}, {-1e10, "-2147483648"},
        {0 / 0, "0"}, {"x", "0"}, {true, "0"}, {nil, "0"}, {NONE, "0"}}},
    {"CallGetInt32", {
        {3.5, "3"}, {"12", "12"}, {1e10, "2147483647"}, {"x", "0", true}, {false, "0", true},
        {nil, "0", true}, {NONE, "0", true}}},
    {"CallOptInt32", {
        {3.5, "3"}, {-1, "-1"}, {"x", "7", true}, {{}, "7", true}, {nil, "7"}, {NONE, "7"}}},
    {"CallToInt64", {
        {1e10, "10000000000"}, {-2.75, "-2"}, {1e30, "9223372036854775807"},
        {-1e30, "-9223372036854775808"}, {0 / 0, "0"}, {"x", "0"}, {NONE, "0"}}},
    {"CallGetInt64", {
        {1e10, "10000000000"}, {"-3", "-3"}, {"x", "0", true}, {nil, "0", true}, {NONE, "0", true}}},
    {"CallOptInt64", {
        {1e10, "10000000000"}, {true, "7", true}, {nil, "7"}, {NONE, "7"}}},
    {"CallToText", {
        {"abc", "abc"}, {"", ""}, {12, "12"}, {2.5, "2.5"}, {true, ""}, {{}, ""}, {Sym("a"), ""},
        {nil, ""}, {NONE, ""}}},
    {"CallGetText", {
        {"abc", "abc"}, {"", ""}, {12, "12"}, {true, "", true}, {{}, "", true}, {Sym("a"), "", true},
        {nil, "", true}, {NONE, "", true}}},
    {"CallOptText", {
        {"abc", "abc"}, {12, "12"}, {true, "fallback", true}, {print, "fallback", true},
        {nil, "fallback"}, {NONE, "fallback"}}},
    {"CallToDisplayText", {
        {"abc", "abc"}, {12, "12"}, {true, "true"}, {false, "false"}, {nil, "nil"}, {NONE, "nil"},
        {setmetatable({}, {__tostring = function() return "shown" end}), "shown"}}},
    {"CallToBool", {
        {true, true}, {false, false}, {0, true}, {"", true}, {{}, true}, {nil, false}, {NONE, false}}},
    {"CallGetBool", {
        {true, true}, {false, false}, {0, true}, {"", true}, {nil, false}, {NONE, false, true}}},
    {"CallOptBool", {
        {true, true}, {false, false}, {0, true}, {nil, true}, {NONE, true}}},
    {"CallGetSymbol", {
        {"name", Sym("name")}, {"NAME", Sym("name")}, {Sym("other"), Sym("other")}, {12, Sym("12")},
        {true, Sym(""), true}, {{}, Sym(""), true}, {nil, Sym(""), true}, {NONE, Sym(""), true}}},
    {"CallOptSymbol", {
        {"name", Sym("name")}, {Sym("other"), Sym("other")}, {true, Sym("fallback"), true},
        {nil, Sym("fallback")}, {NONE, Sym("fallback")}}},
    {"CallGetEnumFromIndex", {
        {0, "1"}, {3, "4"}, {2.7, "3"}, {4, "0", true}, {-1, "0", true}, {"1", "0", true},
        {nil, "0", true}}},
    {"CallGetVector3", {
        {v123, v123}, {{x = 1, y = 2, z = 3}, v123}, {{y = 2}, Vector(0, 2, 0)}, {"1,2,3", v123},
        {5, zero, true}, {true, zero, true}, {Sym("a"), zero, true}, {nil, zero, true}, {NONE, zero, true}}},
    {"CallToVector3", {
        {v123, v123}, {{x = 1, y = 2, z = 3}, v123}, {"1,2,3", v123}, {5, nil}, {Sym("a"), nil},
        {nil, nil}, {NONE, nil}}},
    -- Untyped: the type by the name's extension; without one, or by Symbol,
    -- only records that exist.
    {"CallGetHandle", {
        {"tiny.prop", tiny}, {"TINY.PROP", tiny}, {Sym("tiny.prop"), tiny}, {tiny, tiny}, {"tiny", nil},
        {"nowhere.zzz", nil}, {Sym("nowhere.prop"), nil}, {5, nil}, {true, nil, true}, {{}, nil, true}, {nil, nil}, {NONE, nil}}},
    -- A property set, loaded on demand: a bare name gets the extension.
    {"CallGetPropertySet", {
        {"tiny", tiny}, {"tiny.prop", tiny}, {Sym("tiny.prop"), tiny}, {tiny, tiny},
        {"nowhere", nil}, {5, nil}, {true, nil, true}, {{}, nil, true}, {nil, nil}, {NONE, nil}}},
    {"CallKindName", {
        {NONE, "no value"}, {nil, "nil"}, {true, "boolean"}, {1, "number"}, {"x", "string"},
        {{}, "table"}, {Sym("a"), "userdata"}, {print, "function"}}},
    {"CallIs", {
        {NONE, "None,Nil"}, {nil, "Nil"}, {false, "Boolean"}, {3, "Number,NumberValue,String"},
        {"12", "Number,String,StringValue,Name"}, {"x", "String,StringValue,Name"}, {{}, "Table"},
        {Sym("a"), "Symbol,Name"}, {v123, "Vector3"}, {print, "Function"}, {tiny, "Table,ScriptObject"}}},
}

for _, reader in ipairs(readers) do
    local name, rows = reader[1], reader[2]
    for i, row in ipairs(rows) do
        local label = name .. " row " .. i .. " (" .. tostring(row[1]) .. ")"
        local results
        local read = function() results = call_with(name, {row[1], n = 1}) end
        if row[3] then
            expect_report("ScriptError", name .. ": argument 1", read, label)
        else
            expect_no_report("ScriptError", read, label)
        end
        expect_eq(results.n, 1, label .. ": one result")
        expect_eq(results[1], row[2], label)
    end
end
