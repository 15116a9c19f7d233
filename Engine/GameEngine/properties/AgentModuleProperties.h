#pragma once

// The handles of the agent modules' default property sets ("module_*.prop"),
// held from start-up to shutdown. No agent module exists yet, so there is no
// module set to hold.

#include <cstdint>

class AgentModuleProperties {
public:
    static void Initialize();
    static void Release();
    static uint32_t GetHandleCount();
    static bool IsInitialized();

private:
    AgentModuleProperties() = default;
};
