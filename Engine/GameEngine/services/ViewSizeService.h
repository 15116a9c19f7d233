#pragma once

// Told when what the viewport measures may have changed: the game window was
// resized, the viewport's aspect ratio set, or the graphics device made or
// reset. The scene layer installs it so its cameras rebuild their
// projections; not installed, nobody is told.

#include "GameEngine/core/Service.h"

class ViewSizeService {
public:
    static constexpr const char* kServiceName = "ViewSizeService";

    virtual void OnViewSizeChanged() = 0;

protected:
    ~ViewSizeService() = default;
};

inline void NotifyViewSizeChanged() {
    if (ViewSizeService* const service = Service<ViewSizeService>::Get())
        service->OnViewSizeChanged();
}
