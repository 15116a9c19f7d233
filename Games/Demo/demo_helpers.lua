-- A helper module of the demo game, loaded by require and by dofile.

local moduleName = ...
local helpers = {}

function helpers.Describe()
    return "demo helpers, loaded as " .. tostring(moduleName)
end

return helpers
