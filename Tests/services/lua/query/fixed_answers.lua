-- Every fixed answer, and the functions that keep other builds' scripts
-- running: each row is a function, its arguments and the values it gives
-- back ({n = 1} is one nil answer). None of them reports anything.
local F = false
local cases = {
    {"IsEnginePC", {}, {true}}, {"IsShipping", {}, {true}},
    {"IsEngineWin10", {}, {F}}, {"IsEngineWii", {}, {F}}, {"IsEngineXbox360", {}, {F}},
    {"IsEngineXBOne", {}, {F}}, {"IsEnginePS3", {}, {F}}, {"IsEngineMac", {}, {F}},
    {"IsEngineIPhone", {}, {F}}, {"IsEngineAndroid", {}, {F}}, {"IsEngineAndroidTV", {}, {F}},
    {"IsEngineVita", {}, {F}}, {"IsEnginePS4", {}, {F}}, {"IsEngineWiiU", {}, {F}},
    {"IsToolBuild", {}, {F}}, {"IsToolBuildRaw", {}, {F}}, {"IsRunningFromMaya", {}, {F}},
    {"IsEditorMode", {}, {F}}, {"IsSafeMode", {}, {F}}, {"IsRunningSteam", {}, {F}},
    {"IsRunningFromCommandLine", {}, {F}},
    {"ToolComm_Connect", {1}, {F}}, {"GameComm_Send", {"x"}, {F}},
    {"GetDateTimeWii", {}, {""}}, {"GetInstallPath", {"GameEngine.exe"}, {n = 1}},
    {"GetUserSystemLanguage", {}, {n = 1}},
    {"RegionGetGeo", {}, {-1}},
    {"ResetSourceSafe", {1, "a"}, {1, "a"}}, {"SetSourceSafeNoToAll", {2}, {2}},
    {"GameMode", {"g"}, {"g"}}, {"EditorMode", {}, {}},
    {"SetSystemInterruptionDelayTimeToDefault", {3, 4}, {3, 4}},
    {"LuaSetTrace", {1}, {}}, {"LuaNotTrace", {}, {}}, {"DbgSetAssertLevel", {2}, {}},
    {"DbgSetFakeSlowIOFactors", {1, 2}, {}}, {"SetSubProject", {"x"}, {}},
    {"SendQueuedTaskNotifications", {}, {}}, {"DbgTracePropChanges", {true}, {}},
    {"ActivateSystemHUD", {}, {}}, {"CanActivateSystemHUD", {}, {}},
    {"SystemHUDSetBGTexture", {"t"}, {}}, {"SuspendSystemExits", {true}, {}},
    {"ScreenBurnInProtectionEnable", {true}, {}}, {"LuaSTFU", {true}, {}},
    {"SystemInterruptionEnable", {false}, {}}, {"GameSetPermitsManualSaves", {true}, {}},
    {"SetSystemInterruptionDelayTime", {5}, {}}, {"PointerEnable", {true, 2}, {}},
    {"ToolModeSet", {1}, {}}, {"Print", {"nothing"}, {}},
    {"EnableControllerTimeCheats", {true}, {}}, {"EnableControllerTimeCheats", {}, {}},
    {"SendUsageTracking", {"started", "", true}, {}},
}
expect_answers(cases)
