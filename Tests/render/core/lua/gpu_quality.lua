-- The quality of the unknown GPU class, before and after a forcing call.
expect_answers({
    {"PlatformGetGPUQuality", {}, {2}},
    {"DbgPlatformForceGPUQuality", {4}, {}},
    {"PlatformGetGPUQuality", {}, {2}},
})
