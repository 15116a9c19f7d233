-- A helper module of the demo game, loaded by require and by dofile.

local moduleName = ...
local helpers = {}

function helpers.Describe()
    return "demo helpers, loaded as " .. tostring(moduleName)
end

-- The checks of one tour: expect(held, what) logs each failure under the
-- area's name; held stays true while nothing failed.
function helpers.Checks(area)
    local checks = {held = true}
    function checks.expect(held, what)
        if not held then
            DemoLog(area .. ": FAILED " .. what)
            checks.held = false
        end
    end
    return checks
end

return helpers
