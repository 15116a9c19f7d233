#pragma once

// What engine start-up runs once a real user folder is mounted: the user-space
// services of the subsystems above (cloud sync), installed by them. Not
// installed: none run.

#include "GameEngine/core/Service.h"

class UserSpaceService {
public:
    static constexpr const char* kServiceName = "UserSpaceService";

    virtual void StartUserSpaceServices() = 0;

protected:
    ~UserSpaceService() = default;
};
