#include "../fuzz/FuzzReplay.h"
#include "../fuzz/ProtectedDataFuzzInputs.h"
#include "Platform/win32/ProtectedData.h"
#include "../support/ScopedEnvironment.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The user's key store in a folder of the test's own, holding the fuzzer's key.
class ProtectedDataTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(mFolder.Create("ProtectedData").empty());
        mEnvironment.Set("XDG_DATA_HOME", mFolder.Path());
        ASSERT_TRUE(ProtectedDataFuzz::InstallKey());
    }

    TempFolder mFolder;
    ScopedEnvironment mEnvironment;
};

// Texts sealed from the layout open to their secrets, under their own
// context only.
TEST_F(ProtectedDataTest, TextsSealedFromTheLayoutOpen) {
    for (const ProtectedDataFuzz::Bytes& seed : ProtectedDataFuzz::MakeSeeds()) {
        ASSERT_FALSE(seed.empty());
        const std::string_view context(reinterpret_cast<const char*>(seed.data() + 1), seed[0]);
        const std::string_view sealed(reinterpret_cast<const char*>(seed.data() + 1 + seed[0]), seed.size() - 1 - seed[0]);
        SCOPED_TRACE(context);
        std::string plain;
        ASSERT_TRUE(Win32::ProtectedData::Unprotect(sealed, context, plain));
        EXPECT_EQ(ProtectedDataFuzz::Open(sealed, context), plain);
        EXPECT_FALSE(Win32::ProtectedData::Unprotect(sealed, std::string(context) + "x", plain));
    }
}

// The sealed-secret fuzzer's seeds and saved inputs, replayed through its own code.
TEST_F(ProtectedDataTest, SeedsAndSavedFuzzInputsOpenAsTheLayoutSays) {
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"protected_data", &ProtectedDataFuzz::MakeSeeds, &ProtectedDataFuzz::ReadSealedInput});
}

} // namespace
