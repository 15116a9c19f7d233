#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

TEST(ResourceAddress, UnknownSchemeIsZero)
{
    EXPECT_EQ(0u, static_cast<uint32_t>(ResourceAddressScheme::Unknown));
}
