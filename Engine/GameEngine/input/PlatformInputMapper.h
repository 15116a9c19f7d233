#pragma once

// The platform input mapper, which turns platform key and button codes into
// engine codes. The built-in code table arrives with the input mapping; the
// table here is empty, so no code is mapped.

#include <cstdint>

class PlatformInputMapper {
public:
    static void Initialize();
    static void Shutdown();
    static bool IsInitialized();
    static uint32_t GetTableSize();

private:
    PlatformInputMapper() = default;
};
