-- Without a game window no mode is tested and no size is stored.
expect_eq(TestResolution(1920, 1080), false, "no window")
expect_eq(select("#", RenderSetScreenSize(1280, 720)), 0, "RenderSetScreenSize answers nothing")
expect_eq(select("#", RenderGetDisplayResolutions()), 0, "no adapter: no resolutions")
