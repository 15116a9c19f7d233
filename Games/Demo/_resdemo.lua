-- Resource description of the demo game: its folder becomes the location
-- "<Demo>/", mapped into "<Demo>" by the set "Demo Game Data", and the
-- constant set "Demo" maps "<Demo>" into the master location "<>".

local demo = CreateResourceLocationConfiguration("Demo")
demo.enableMode = "constant"
demo.logicalDestination = "<>"
demo.priority = 0
RegisterResourceLocationConfiguration(demo)
