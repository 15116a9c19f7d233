#include "GameEngine/language/LanguageDatabase.h"

#include "../handles/HandleTestSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <gtest/gtest.h>

#include <functional>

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

    // No database is current, so clearing its mark does nothing.
    EXPECT_TRUE(LanguageDatabase::GetCurrent().IsEmpty());
    LanguageDatabase::ClearCurrentModified();
    EXPECT_EQ("german.langdb", LanguageDatabase::GetRequestedDatabaseName().ToStdString());

    LanguageDatabase::Shutdown();
    EXPECT_TRUE(LanguageDatabase::GetRequestedDatabaseName().empty());
    EXPECT_TRUE(LanguageDatabase::GetRequestedLanguage().empty());
}

// A database made current through its handle, holding voice lines by id.
class CurrentDatabase : public HandleTest::HandleFixture {
protected:
    void SetUp() override {
        HandleTest::HandleFixture::SetUp();
        auto* const database = static_cast<LanguageDatabase*>(GetMetaClassDescription<LanguageDatabase>()->New());
        HandleObjectInfoRegistry::Get()->SetObject(mDatabase,
                                                   ResourceAddress(eResourceAddress_QbCache, Symbol("lines.langdb")),
                                                   database, GetMetaClassDescription<LanguageDatabase>());
        mDatabase.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        LanguageDatabase::SetCurrent(mDatabase);
    }
    void TearDown() override {
        LanguageDatabase::Shutdown();
        mDatabase = Handle<LanguageDatabase>();
        HandleTest::HandleFixture::TearDown();
    }

    Handle<LanguageDatabase> mDatabase;
};

TEST_F(CurrentDatabase, FindsItsResourcesByIdAndByName) {
    LanguageDatabase& database = *LanguageDatabase::GetCurrent().Get();
    LanguageResource& line = database.AddResource(5);
    line.mText = String("Hello.");
    const Ptr<LanguageResource> found = database.FindResource(5);
    ASSERT_EQ(found.Get(), &line);
    EXPECT_EQ(found->GetText(), String("Hello."));
    EXPECT_EQ(database.FindResource(6).Get(), nullptr);
    EXPECT_EQ(database.FindLanguageResource(Symbol("5.langres")), &line);
    // A fresh resource has the type's defaults; without a voice its sound
    // data is named after it.
    EXPECT_FALSE(line.mbNoAnim);
    EXPECT_TRUE(line.GetAnimation().IsEmpty());
    EXPECT_EQ(line.GetSoundData().GetObjectName(), Symbol("5.wav"));

    // A "langres" handle finds the line through the current database.
    const Handle<LanguageResource> handle(Symbol("5.langres"));
    EXPECT_EQ(handle.Get(), &line);
}

TEST_F(CurrentDatabase, EverySetterMarksTheResourceModified) {
    LanguageDatabase& database = *LanguageDatabase::GetCurrent().Get();
    const struct Row {
        const char* what;
        std::function<void(LanguageResource&)> set;
        std::function<bool(const LanguageResource&)> stored;
    } rows[] = {
        {"animation", [](LanguageResource& r) { r.SetAnimation(Handle<Animation>(Symbol("say.anm"))); },
         [](const LanguageResource& r) { return r.GetAnimation().GetObjectName() == Symbol("say.anm"); }},
        {"voice", [](LanguageResource& r) { r.SetVoiceData(Handle<SoundData>(Symbol("say.wav"))); },
         [](const LanguageResource& r) { return r.GetVoiceData().GetObjectName() == Symbol("say.wav"); }},
        {"no anim", [](LanguageResource& r) { r.SetNoAnim(true); },
         [](const LanguageResource& r) { return r.mbNoAnim; }},
        {"flags", [](LanguageResource& r) { r.SetFlags(Flags{eLanguageLine_IsVoiced}); },
         [](const LanguageResource& r) { return r.mFlags.mFlags == eLanguageLine_IsVoiced; }},
    };
    int32_t id = 1;
    for (const Row& row : rows) {
        LanguageResource& line = database.AddResource(id++);
        EXPECT_FALSE(database.IsModified()) << row.what;
        row.set(line);
        EXPECT_TRUE(row.stored(line)) << row.what;
        EXPECT_TRUE(line.IsModified()) << row.what;
        EXPECT_TRUE(database.IsModified()) << row.what;
        LanguageDatabase::ClearCurrentModified();
        EXPECT_FALSE(database.IsModified()) << row.what;
        line.SetAnimation(Handle<Animation>());
        line.SetVoiceData(Handle<SoundData>());
        database.ClearModified();
    }
}

} // namespace
