#include "GameEngine/language/LanguageDatabase.h"

#include "GameEngine/core/String.h"

#include <gtest/gtest.h>

namespace {

// The preference callbacks switch database and language independently; the
// last request of each is what the databases will open, and shutdown
// forgets both.
TEST(LanguageDatabase, KeepsTheLastRequestOfEachKindUntilShutdown) {
    LanguageDatabase::SwitchDatabase(String("english.langdb"));
    LanguageDatabase::SwitchLanguage(String("french"));
    LanguageDatabase::SwitchDatabase(String("german.langdb"));
    EXPECT_EQ("german.langdb", LanguageDatabase::GetRequestedDatabaseName().ToStdString());
    EXPECT_EQ("french", LanguageDatabase::GetRequestedLanguage().ToStdString());

    // No database is current unless one is handed over, so clearing its
    // mark does nothing.
    EXPECT_EQ(nullptr, LanguageDatabase::GetCurrent());
    LanguageDatabase::ClearCurrentModified();
    EXPECT_EQ("german.langdb", LanguageDatabase::GetRequestedDatabaseName().ToStdString());

    LanguageDatabase::Shutdown();
    EXPECT_TRUE(LanguageDatabase::GetRequestedDatabaseName().empty());
    EXPECT_TRUE(LanguageDatabase::GetRequestedLanguage().empty());
}

} // namespace
