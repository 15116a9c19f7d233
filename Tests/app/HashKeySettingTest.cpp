// The key of the partner's text hash is a setting: a preference (or project)
// key replaces the built-in one, a malformed value changes nothing, and an
// empty one brings the built-in key back.

#include "EngineTestSupport.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/HarrowellHash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Symbol kKey("Harrowell Hash Key");

class HashKeySetting : public EngineTest::EngineFixture {
protected:
    void TearDown() override {
        EngineFixture::TearDown();
        HarrowellHash::SetKeyOverride(nullptr, 0);
    }
};

TEST_F(HashKeySetting, APreferenceKeyReplacesTheBuiltInKey) {
    ASSERT_TRUE(StartEngine());
    const String builtIn = HarrowellHash::HashString(String("x"));

    const std::string keyText(64, 'c');
    ASSERT_TRUE(HarrowellHash::SetKeyOverride(keyText.c_str(), keyText.size()));
    const String expected = HarrowellHash::HashString(String("x"));
    ASSERT_TRUE(HarrowellHash::SetKeyOverride(nullptr, 0));
    ASSERT_NE(expected, builtIn);

    PropertySet* const preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->SetKeyValue<String>(kKey, String(keyText.c_str()));
    RunFrames(1);
    EXPECT_EQ(HarrowellHash::HashString(String("x")), expected);

    for (const char* malformed : {"short", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"}) {
        preferences->SetKeyValue<String>(kKey, String(malformed));
        RunFrames(1);
        EXPECT_EQ(HarrowellHash::HashString(String("x")), expected) << '"' << malformed << '"';
    }
    preferences->SetKeyValue<String>(kKey, String(""));
    RunFrames(1);
    EXPECT_EQ(HarrowellHash::HashString(String("x")), builtIn);
}

}  // namespace
