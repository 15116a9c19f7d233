-- Entry functions that the scene tests' open and add requests name. Each
-- call is logged as "name(arg,arg)"; Arrive also keeps its last argument.
calls = {}
local function Logger(name)
    return function(...)
        table.insert(calls, name .. "(" .. table.concat({...}, ",") .. ")")
        lastArgument = select(1, ...)
    end
end
harbour = Logger("harbour")
lighthouse = Logger("lighthouse")
Arrive = Logger("Arrive")

function TakeCalls()
    local text = table.concat(calls, ";")
    calls = {}
    return text
end

-- Arguments that would break out of a quoted string spliced unescaped.
awkward = {
    'by boat',
    'a "quoted" word',
    'back\\slash and \\" both',
    'two\nlines\r\nand a tab\t',
    'nul\0' .. '7 then digits',
    '\1\2\31\127 controls',
    ']] long brackets [[',
    'x") injected = true ("',
    '\\',
    '',
}

-- Open and add requests, each made with no scene open, and the entry calls
-- they run ("name(args)" joined by ";").
entry_requests = FrameCases({
    {function() SceneOpen('harbour') end, "harbour()"},
    {function() SceneOpen('harbour.lua') end, "harbour()"},
    {function() SceneOpen('harbour', 'Arrive') end, "Arrive()"},
    {function() SceneOpen('harbour', 'Arrive(1, 2)') end, "Arrive(1,2)"},
    {function() SceneOpen('harbour', 'Arrive', 'by boat') end, "Arrive(by boat)"},
    {function() SceneOpen('harbour', 'Arrive', 42) end, "Arrive(42)"},
    {function() SceneOpen('harbour', 'Arrive', {}) end, "Arrive()"},
    {function() SceneOpen('harbour', nil) end, ""},
    {function() SceneOpen('harbour', {}) end, ""},
    {function() SceneOpen('harbour', true, 'by boat') end, ""},
    {function() SceneAdd('lighthouse') end, ""},
    {function() SceneAdd('lighthouse', 'Arrive') end, "Arrive()"},
    {function() SceneAdd('lighthouse', 'Arrive', 'by sea') end, "Arrive(by sea)"},
}, function(row)
    SceneRemoveAll()
    TakeCalls()
    row[1]()
end, function(row, i)
    expect_eq(TakeCalls(), row[2], "request " .. i)
end)

-- Each awkward argument reaches the entry function unchanged, never as code.
awkward_arguments = FrameCases(awkward, function(text)
    lastArgument = nil
    SceneOpen("harbour", "Arrive", text)
end, function(text)
    expect_eq(lastArgument, text)
    expect_eq(string.format("%q", lastArgument), string.format("%q", text))
    assert(injected == nil, "the argument ran as code")
end)
