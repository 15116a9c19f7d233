#pragma once

// What engine start-up runs once a real user folder is mounted: the user-space
// services of the subsystems above (cloud sync). Null: none.

using UserSpaceStartHook = void (*)();
void SetUserSpaceStartHook(UserSpaceStartHook hook);
