// What display texts pass through: directions and acting commands removed
// from a line, the lines of the loaded language databases found by id, and
// the game language read from the preferences.

#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageText.h"

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/core/String.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Each case edits its String in place. In "Ahoy, [aside] keeper!" cutting only the brackets would
// leave two spaces between the words; the expected text has one, so a space goes with the section.
// Tabs and line ends at either edge are trimmed too.
TEST(LanguageText, SubstitutionsRemoveBracketedAndBracedSectionsAndTrim) {
    const struct {
        const char* mpLine;
        const char* mpShown;
    } cases[] = {
        {"Ahoy!", "Ahoy!"},
        {"[to the keeper] Ahoy!", "Ahoy!"},
        {"Ahoy! {wave}", "Ahoy!"},
        {"\t Ahoy, [aside] keeper! \r\n", "Ahoy, keeper!"},
        {"[only a direction]", ""},
        // An opening without its close is text.
        {"Ahoy [keeper", "Ahoy [keeper"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpLine);
        String text(c.mpLine);
        TextApplySubstitutions(text);
        EXPECT_EQ(std::string(c.mpShown), std::string(text));
    }
}

// Lookup goes through the registered databases in order of registration, and a proxy holds only an
// id, so its answer depends on which databases are registered at that moment.
TEST(LanguageText, ProxiesFindTheirLineInTheFirstRegisteredDatabaseThatHasIt) {
    LanguageDB unloaded;
    unloaded.AddLanguageRes(5).MakeResolved().mText = String("never read");
    // Held by pointer so that it can be destroyed in the middle of the test while the second
    // database lives on.
    auto first = std::make_unique<LanguageDB>();
    first->AddLanguageRes(1).MakeResolved().mText = String("first one");
    first->Register();
    // Registering again must not leave a second entry, which would outlast the database once it is
    // destroyed below.
    first->Register();
    LanguageDB second;
    second.AddLanguageRes(1).MakeResolved().mText = String("second one");
    second.AddLanguageRes(2).MakeResolved().mText = String("second two");
    second.Register();

    // Id 1 is in both databases and the earlier one wins; 2 is missing from the first, so the
    // search goes on to the second; 5 is only in the unregistered one; 0 and -1 are in none and
    // give empty text.
    const struct {
        int32_t mID;
        const char* mpText;
    } cases[] = {{1, "first one"}, {2, "second two"}, {5, ""}, {0, ""}, {-1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mID);
        LanguageResProxy proxy;
        proxy.mLangID = c.mID;
        EXPECT_EQ(std::string(c.mpText), std::string(proxy.GetText()));
    }
    // A destroyed database leaves the list.
    first.reset();
    // With the first database gone, id 1 now falls through to the second one's text.
    LanguageResProxy proxy;
    proxy.mLangID = 1;
    EXPECT_EQ("second one", std::string(proxy.GetText()));
}

// The preferences live in the object cache.
class GameLanguage : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        mpCache = new ObjectCacheManager();
        // Constructing the manager must make it the one that Get returns, since the preferences
        // are reached without being handed a cache.
        ASSERT_EQ(mpCache, ObjectCacheManager::Get());
    }
    // The preferences are released before the cache holding them shuts down, and the base fixture
    // goes last.
    void TearDown() override {
        ReleasePreferences();
        mpCache->Shutdown();
        delete mpCache;
        HandleRegistryFixture::TearDown();
    }
    ObjectCacheManager* mpCache = nullptr;
};

// The database of fixtures/make_language.py, read with German asked for.
TEST_F(GameLanguage, ADatabaseReadTakesTheGameLanguageAsItsMask) {
    std::ifstream file(std::filesystem::path(ENGINE_LANGUAGE_FIXTURES) / "harbour.landb", std::ios::binary);
    const MetaStreamTest::Bytes stored(std::istreambuf_iterator<char>(file), {});
    CreatePreferences();
    // Set before the read, because reading the database is what fixes its language mask.
    GetPreferences()->SetKeyValue(SettingKeys::kGameLanguage, String("German"));
    LanguageDB database;
    ASSERT_EQ(MetaStreamTest::ReadObject(stored, database), eMetaOp_Succeed);
    // The test never calls Register, so finding the line by id also shows that reading put the
    // database on the list.
    LanguageResProxy proxy;
    proxy.mLangID = 1;
    EXPECT_EQ(std::string(proxy.GetText()), "Achte auf die Flut, Waerter.");

    // The mask is built once: a later change of language leaves it.
    GetPreferences()->SetKeyValue(SettingKeys::kGameLanguage, String("english"));
    // Still the value taken for German, although the preference now says english.
    EXPECT_EQ(database.GetLanguageMask().GetLanguage(), 2u);
    EXPECT_EQ(std::string(proxy.GetText()), "Achte auf die Flut, Waerter.");
}

// Walks through three states in order: no preferences object at all, preferences without the key,
// and the key set. The first two must both give an empty string, so callers can ask before the
// preferences exist.
TEST_F(GameLanguage, IsThePreferenceOrEmpty) {
    EXPECT_TRUE(GetGameLanguage().empty()) << "no preferences";
    CreatePreferences();
    ASSERT_NE(nullptr, GetPreferences());
    EXPECT_TRUE(GetGameLanguage().empty()) << "unset";
    GetPreferences()->SetKeyValue(SettingKeys::kGameLanguage, String("french"));
    EXPECT_EQ("french", std::string(GetGameLanguage()));
}

} // namespace
