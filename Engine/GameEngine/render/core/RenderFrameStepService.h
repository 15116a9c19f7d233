#pragma once

// What the script function `Render` asks of the application, which owns the
// game frame: its rendering step run at once, the same step the frame runs
// under "Rendering" (drawing gate, scenes, a pending script text box). Not
// installed: `Render` draws nothing.

#include "GameEngine/core/Service.h"

class RenderFrameStepService {
public:
    static constexpr const char* kServiceName = "RenderFrameStepService";

    // True when a frame was drawn.
    virtual bool RunRenderingStep() = 0;

protected:
    ~RenderFrameStepService() = default;
};
