#pragma once

// What the renderer core needs of a scene camera to fill a view's camera
// block: its matrices, position, clip planes, fields of view, aspect ratio
// and exposure. Cameras live in the scene layer, which installs this service
// at start-up. Not installed: views draw through the default camera, the
// orthographic unit square.

#include "GameEngine/core/Service.h"

class Camera;
struct CameraParameterSetup;

class CameraSetupService {
public:
    static constexpr const char* kServiceName = "CameraSetupService";

    // Main thread, while a frame is prepared: the camera refreshes its
    // cached matrices as they are read. The viewport and target size are
    // left to the caller.
    virtual void FillCameraSetup(const Camera& camera, CameraParameterSetup& setup) = 0;

protected:
    ~CameraSetupService() = default;
};
