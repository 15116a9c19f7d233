#pragma once

#include <cstdint>

// Scheme of a resource address (placeholder until the address type lands).
enum class ResourceAddressScheme : uint32_t
{
    Unknown = 0,
};
