-- The demo's folder is also the project "<Project>": its "project_*.prop"
-- files (the loading screen's overlay) reach the preferences at start-up.

local project = CreateResourceLocationConfiguration("Project")
project.enableMode = "constant"
project.logicalDestination = "<>"
project.priority = -1
RegisterResourceLocationConfiguration(project)
