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
