#pragma once

// Start-up: the script runtime's application hooks (started with a command
// line, the project property set).
void InstallApplicationScriptHooks();
