#pragma once

// What location values ask of the scenes above them: the global transform
// of the node a LocationInfo is attached to. The scene and chores layer
// installs it at start-up. Not installed, or a location that names no live
// node: the location's transform is taken as a world transform. Main thread
// only.

#include "GameEngine/core/Transform.h"

struct LocationInfo;

class LocationSceneService {
public:
    static constexpr const char* kServiceName = "LocationSceneService";

    // The attached node's global transform, brought up to date; false when
    // the location names no live node.
    virtual bool GetAttachmentGlobalTransform(const LocationInfo& location, Transform& global) = 0;

protected:
    ~LocationSceneService() = default;
};
