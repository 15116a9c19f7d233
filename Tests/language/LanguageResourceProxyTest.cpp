// The proxy of legacy dialog records to the entries of the current language
// database (its cache, refreshes, copies, local form and stored form), and
// the language modification record: an undescribed pair of texts whose
// object operations make, copy and free both.

#include "GameEngine/language/LanguageResourceProxy.h"

#include "LanguageTestSupport.h"

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Turns the engine's String into a std::string, which the test macros can compare with a literal
// and print when a check fails.
std::string Text(const String& text) { return text.c_str(); }

// A current database holding entry 7 (JOE: "Hi.", shared, voiced) and
// entry 8 (no prefix).
class ProxyTest : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        // The database is made through its class description and handed to the handle registry
        // under the name "lines.langdb". The fixture keeps a plain pointer beside the handle and
        // does not delete the object itself.
        auto* const database = static_cast<LanguageDatabase*>(GetMetaClassDescription<LanguageDatabase>()->New());
        HandleObjectInfoRegistry::Get()->SetObject(mhDatabase,
                                                   ResourceAddress(eResourceAddress_QbCache, Symbol("lines.langdb")),
                                                   database, GetMetaClassDescription<LanguageDatabase>());
        // No file stands behind the name, so the object is marked as loaded by hand.
        mhDatabase.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        mpDatabase = database;
        LanguageResource& joe = LanguageTest::AddLine(Database(), 7);
        joe.mPrefix = "JOE";
        joe.mText = "Hi.";
        joe.mShared = true;
        joe.mAllowSharing = true;
        joe.mFlags.mFlags = eLanguageLine_IsVoiced;
        joe.mhVoiceData = Handle<SoundData>(Symbol("joe_hi.wav"));
        LanguageTest::AddLine(Database(), 8).mText = "Plain words.";
        // The current database is chosen by name, so this has to come after the object was put in
        // place under that name.
        LanguageDatabase::SetCurrent(String("lines.langdb"));
    }
    // The current database is cleared and the fixture's handle let go before the registry they
    // both depend on is taken down.
    void TearDown() override {
        LanguageDatabase::ClearCurrent();
        mhDatabase = Handle<LanguageDatabase>();
        HandleRegistryFixture::TearDown();
    }

    // Sets the id and nothing else. The cache is still empty, so a test has to refresh before it
    // can expect texts.
    static LanguageResourceProxy Linked(int32_t id) {
        LanguageResourceProxy proxy;
        proxy.mLangID = id;
        return proxy;
    }

    Handle<LanguageDatabase> mhDatabase;
    LanguageDatabase* mpDatabase = nullptr;
    LanguageDatabase& Database() { return *mpDatabase; }
};

// An id of -1 means no entry. Even a getter that is asked to refresh then gives an empty text, and
// no override is marked.
TEST_F(ProxyTest, ANewProxyReadsNothingFromTheDatabase) {
    LanguageResourceProxy proxy;
    EXPECT_EQ(proxy.mLangID, -1);
    EXPECT_FALSE(proxy.HasResource());
    EXPECT_TRUE(proxy.GetText(true).empty());
    const LanguageResourceProxy::Cache& cache = proxy.GetCache();
    EXPECT_TRUE(cache.mPrefix.empty());
    EXPECT_FALSE(cache.mShared || cache.mAllowSharing || cache.mbNoAnim);
    EXPECT_EQ(cache.mFlags.mFlags, 0u);
    EXPECT_TRUE(cache.mhAnimation.IsEmpty() && cache.mhVoiceData.IsEmpty());
    EXPECT_EQ(cache.mOverrideMask, 0u);
}

// The argument of the getters says whether to read the database first. One such read fills the
// whole cache, which is why the prefix is there with false right after the text was read with
// true.
TEST_F(ProxyTest, RefreshingGettersCopyTheEntry) {
    LanguageResourceProxy proxy = Linked(7);
    EXPECT_TRUE(proxy.GetText(false).empty()) << "nothing read yet";
    EXPECT_EQ(Text(proxy.GetText(true)), "Hi.");
    EXPECT_EQ(Text(proxy.GetPrefix(false)), "JOE");
    EXPECT_TRUE(proxy.IsShared());
    EXPECT_TRUE(proxy.GetAllowSharing());
    EXPECT_EQ(proxy.GetFlags().mFlags, uint32_t(eLanguageLine_IsVoiced));
    EXPECT_EQ(proxy.GetVoiceData().GetObjectName(), Symbol("joe_hi.wav"));

    // A change in the database shows at the next refreshing read only.
    Database().FindResource(7).Get()->mText = "Hello.";
    EXPECT_EQ(Text(proxy.GetText(false)), "Hi.");
    EXPECT_EQ(Text(proxy.GetText(true)), "Hello.");

    // Without a current database the cache stays as it is.
    LanguageDatabase::ClearCurrent();
    EXPECT_FALSE(proxy.HasResource());
    EXPECT_EQ(Text(proxy.GetText(true)), "Hello.");
}

// Prefix and text are joined by a colon and a space, and the whole is put in quotes. Without a
// prefix the separator goes too, and without an entry just the two quotes remain.
TEST_F(ProxyTest, TextFormQuotesThePrefixedText) {
    const struct {
        int32_t mId;
        const char* mpExpected;
    } cases[] = {{7, "\"JOE: Hi.\""}, {8, "\"Plain words.\""}, {-1, "\"\""}};
    for (const auto& c : cases) {
        LanguageResourceProxy proxy = Linked(c.mId);
        proxy.Refresh();
        EXPECT_EQ(Text(proxy.ToString()), c.mpExpected) << c.mId;
        // Meta operation 23 gives the same text.
        String viaDescription;
        EXPECT_EQ(PerformMetaOperation(&proxy, GetMetaClassDescription<LanguageResourceProxy>(), nullptr,
                                       eMetaOpToString, MetaOperation_ReturnFailure, &viaDescription),
                  eMetaOp_Succeed);
        EXPECT_EQ(Text(viaDescription), c.mpExpected) << c.mId;
    }
}

// The source gets a value in each part that could be copied: an override in the cache, proxy flags
// and a local resource. The checks then show which of them a copy takes along.
TEST_F(ProxyTest, CopiesTakeTheIdAndCacheButNotTheFlagsOrLocalResource) {
    LanguageResourceProxy source = Linked(7);
    source.Refresh();
    source.SetNoAnimOverride(true);
    source.mProxyFlags = 5;
    ASSERT_NE(source.GetLocalResource(false), nullptr);

    const LanguageResourceProxy copy(source);
    EXPECT_EQ(copy.mLangID, 7);
    EXPECT_EQ(copy.mProxyFlags, 0u);
    EXPECT_EQ(Text(copy.GetCache().mText), "Hi.");
    // The mask belongs to the cache and is copied with it, so the copy knows that its no-anim
    // value was set by hand.
    EXPECT_EQ(copy.GetCache().mOverrideMask, uint32_t(LanguageResourceProxy::eOverride_NoAnim));

    LanguageResourceProxy target = Linked(8);
    target.mProxyFlags = 2;
    // Remembered so that the check after the assignment can tell keeping the old holder from
    // making a new one.
    LanguageResourceHolder* const own = target.GetLocalResource(false);
    target = source;
    EXPECT_EQ(target.mLangID, 7);
    // Assignment leaves the target's own flags at 2, where the copy constructor starts with 0. In
    // both cases the 5 of the source is not taken over.
    EXPECT_EQ(target.mProxyFlags, 2u);
    EXPECT_EQ(Text(target.GetCache().mPrefix), "JOE");
    EXPECT_EQ(target.GetLocalResource(false), own) << "the target keeps its local resource";
    EXPECT_NE(target.GetLocalResource(false), source.GetLocalResource(false));

    // Through the description's copy operation as well.
    alignas(LanguageResourceProxy) unsigned char block[sizeof(LanguageResourceProxy)];
    MetaClassDescription* const description = GetMetaClassDescription<LanguageResourceProxy>();
    description->CopyConstruct(block, &source);
    auto* const described = reinterpret_cast<LanguageResourceProxy*>(block);
    EXPECT_EQ(described->mLangID, 7);
    EXPECT_EQ(described->mProxyFlags, 0u);
    description->Destroy(block);
}

// An entry that cannot be found leaves the id, the flags and the cache as they were, so no text is
// lost.
TEST_F(ProxyTest, MakeLocalKeepsTheTextsOfAPresentEntryOnly) {
    LanguageResourceProxy missing = Linked(99);
    missing.SetText(String("kept as is"));
    missing.MakeLocal();
    EXPECT_EQ(missing.mLangID, 99);
    EXPECT_EQ(missing.mProxyFlags, 0u);
    EXPECT_EQ(Text(missing.GetCache().mText), "kept as is");

    LanguageResourceProxy present = Linked(7);
    // The cache was empty before this call, so MakeLocal reads the entry first and then cuts the
    // link: the id becomes -1, the local flag is set, and the texts stay in the proxy.
    present.MakeLocal();
    EXPECT_EQ(present.mLangID, -1);
    EXPECT_EQ(present.mProxyFlags, LanguageResourceProxy::kProxyFlag_Local);
    EXPECT_EQ(Text(present.ToString()), "\"JOE: Hi.\"");
}

// A failed lookup empties the cache and its mask on Refresh; RefreshFrom
// keeps it. A found entry overwrites overridden fields but keeps the mask.
// The release of a tool: a present entry leaves the database and the proxy
// refers to none, keeping its texts; anything else changes nothing.
TEST_F(ProxyTest, ReleasingTakesAPresentEntryOutOfTheDatabase) {
    const struct {
        const char* name;
        int32_t id;
        bool withDatabase;
        bool released;
    } cases[] = {
        {"present entry", 7, true, true},
        {"absent entry", 42, true, false},
        {"no entry", -1, true, false},
        {"no current database", 8, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken away for this one case and set again at the end of the round, so the rounds do not
        // depend on each other for it.
        if (!c.withDatabase)
            LanguageDatabase::ClearCurrent();
        LanguageResourceProxy proxy = Linked(c.id);
        // Reading with true fills the cache before the release. Afterwards the entry is gone and
        // the text could not be read again.
        const std::string text = Text(proxy.GetText(true));
        // Database() uses the fixture's own pointer and not the current database, so entries can
        // be counted even in the case where none is current.
        const size_t before = Database().mLanguageResources.size();
        EXPECT_EQ(proxy.ReleaseEntry(), c.released);
        EXPECT_EQ(proxy.mLangID, c.released ? -1 : c.id);
        EXPECT_EQ(Database().mLanguageResources.size(), before - (c.released ? 1u : 0u));
        EXPECT_EQ(Text(proxy.GetText(false)), text) << "the cache stays";
        LanguageDatabase::SetCurrent(String("lines.langdb"));
    }
    // Entry 7 was released by the first case. Entry 8 was asked for without a current database and
    // so is still there.
    EXPECT_EQ(Database().FindResource(7).Get(), nullptr);
    EXPECT_NE(Database().FindResource(8).Get(), nullptr);
}

// Both forms get the same proxy and the same missing id, 99. They differ in what a failed lookup
// does to the cache: Refresh empties it together with the mask, RefreshFrom leaves both.
TEST_F(ProxyTest, RefreshEmptiesOnAMissingEntryAndRefreshFromKeeps) {
    for (const bool bRefreshFrom : {false, true}) {
        SCOPED_TRACE(bRefreshFrom);
        LanguageResourceProxy proxy = Linked(7);
        proxy.Refresh();
        proxy.SetFlagsOverride(Flags{0x10});
        proxy.SetNoAnimOverride(true);
        // The entry is found here, so its values replace the two set by hand: the flags go from
        // 0x10 back to voiced, and no-anim back to false. The mask keeps both bits, which together
        // give 3.
        proxy.Refresh();
        EXPECT_EQ(proxy.GetCache().mFlags.mFlags, uint32_t(eLanguageLine_IsVoiced));
        EXPECT_FALSE(proxy.GetCache().mbNoAnim);
        EXPECT_EQ(proxy.GetCache().mOverrideMask, 3u);

        proxy.mLangID = 99;
        if (bRefreshFrom)
            proxy.RefreshFrom(Handle<LanguageDatabase>());
        else
            proxy.Refresh();
        EXPECT_EQ(Text(proxy.GetCache().mText), bRefreshFrom ? "Hi." : "");
        EXPECT_EQ(proxy.GetCache().mOverrideMask, bRefreshFrom ? 3u : 0u);
        EXPECT_EQ(proxy.GetCache().mhVoiceData.IsEmpty(), !bRefreshFrom);
    }
}

TEST_F(ProxyTest, OverridesGoToTheResourceThroughItsSetters) {
    LanguageResourceProxy proxy;
    LanguageResource untouched;
    // With an empty mask no setter is called, and so the resource does not count as modified.
    // Writing the unchanged values anyway would mark it.
    proxy.ApplyOverrides(untouched);
    EXPECT_FALSE(untouched.IsModified());

    proxy.SetAnimationOverride(Handle<Animation>(Symbol("wave.anm")));
    proxy.SetVoiceDataOverride(Handle<SoundData>(Symbol("wave.wav")));
    proxy.SetNoAnimOverride(true);
    proxy.SetFlagsOverride(Flags{eLanguageLine_HideSubtitles});
    // Each of the four setters marks one bit of its own, which gives 0xF when all are used.
    EXPECT_EQ(proxy.GetCache().mOverrideMask, 0xFu);
    // With false an existing local resource is returned, and one is made if there is none yet, as
    // here.
    LanguageResource& target = proxy.GetLocalResource(false)->Get();
    proxy.ApplyOverrides(target);
    EXPECT_TRUE(target.IsModified());
    EXPECT_EQ(target.mhAnimation.GetObjectName(), Symbol("wave.anm"));
    EXPECT_EQ(target.mhVoiceData.GetObjectName(), Symbol("wave.wav"));
    EXPECT_TRUE(target.mbNoAnim);
    EXPECT_EQ(target.mFlags.mFlags, uint32_t(eLanguageLine_HideSubtitles));

    // Recreating gives a fresh resource with its defaults.
    LanguageResource& fresh = proxy.GetLocalResource(true)->Get();
    EXPECT_FALSE(fresh.IsModified());
    EXPECT_TRUE(fresh.mhAnimation.IsEmpty());
    // The local resource and the cache are separate, and each has to be dropped by its own call.
    // Clearing the cache also clears the override mask.
    proxy.ReleaseLocalResource();
    proxy.ClearCache();
    EXPECT_EQ(proxy.GetCache().mOverrideMask, 0u);
    EXPECT_TRUE(proxy.GetCache().mhAnimation.IsEmpty());
}

// Both setters trim blanks and line breaks at the ends. The prefix is then put in upper case for
// ASCII letters alone, so the accented letter stays, and its inner line breaks are kept. The text
// keeps its case but gets plain line feeds: CR LF and a lone CR become one each, while LF CR
// counts as two breaks.
TEST_F(ProxyTest, SetPrefixAndSetTextTidyTheirInput) {
    const struct {
        const char* mpGiven;
        const char* mpPrefix;
        const char* mpText;
    } cases[] = {
        {" \t joe mc\u00e9 \r\n", "JOE MC\u00e9", "joe mc\u00e9"},
        {"one\r\ntwo\rthree\n\rfour", "ONE\r\nTWO\rTHREE\n\rFOUR", "one\ntwo\nthree\n\nfour"},
        {"\r\n\t ", "", ""},
    };
    for (const auto& c : cases) {
        LanguageResourceProxy proxy;
        proxy.SetPrefix(String(c.mpGiven));
        proxy.SetText(String(c.mpGiven));
        EXPECT_EQ(Text(proxy.GetCache().mPrefix), c.mpPrefix);
        EXPECT_EQ(Text(proxy.GetCache().mText), c.mpText);
    }
}

// Text is compared with regard to case. The prefix is not affected by it, since SetPrefix has
// already put the cached one in upper case: "joe" is held as "JOE" and equals the entry's. An
// entry that is not shared is reported as unchanged, however much it differs.
TEST_F(ProxyTest, ChangedTextComparesSharedEntriesWithTheCache) {
    const struct {
        const char* mpName;
        const char* mpCachedPrefix;
        const char* mpCachedText;
        bool mbShared;
        bool mbChanged;
    } cases[] = {
        {"same", "JOE", "Hi.", true, false},
        {"prefix differs in case only", "joe", "Hi.", true, false},
        {"other prefix", "ANN", "Hi.", true, true},
        {"text differs in case", "JOE", "hi.", true, true},
        {"entry not shared", "ANN", "Bye.", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The flag is set in the database for every case, because all of them use the same entry.
        Database().FindResource(7).Get()->mShared = c.mbShared;
        LanguageResourceProxy proxy = Linked(7);
        proxy.SetPrefix(String(c.mpCachedPrefix));
        proxy.SetText(String(c.mpCachedText));
        // The placeholder shows that the outputs are written just when there is a change. They
        // then receive the database's values, not the cached ones.
        String prefix("unset"), text("unset");
        EXPECT_EQ(proxy.GetChangedText(&prefix, &text), c.mbChanged);
        EXPECT_EQ(Text(prefix), c.mbChanged ? "JOE" : "unset");
        EXPECT_EQ(Text(text), c.mbChanged ? "Hi." : "unset");
        // Either output may be null when a caller wants no more than the answer.
        EXPECT_EQ(proxy.GetChangedText(nullptr, nullptr), c.mbChanged);
        // The comparison must not refresh the proxy, or the very difference it reports would be
        // gone after the call.
        EXPECT_EQ(Text(proxy.GetCache().mPrefix), String(c.mpCachedPrefix).ToUpper().c_str()) << "cache kept";
    }
    LanguageDatabase::ClearCurrent();
    // Without a current database there is nothing to compare with, which counts as unchanged.
    EXPECT_FALSE(Linked(7).GetChangedText(nullptr, nullptr));
}

// Stored: the id alone, as a 32-bit integer; reading fills the cache from
// the current database.
TEST_F(ProxyTest, StoredFormIsTheIdAndLoadingFillsTheCache) {
    LanguageResourceProxy written = Linked(7);
    // Set to show that the text does not reach the file: the section below has four bytes, the id
    // 7 with its lowest byte first.
    written.SetText(String("not stored"));
    const MetaStreamTest::Bytes file = MetaStreamTest::WriteObject(written);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(MetaStreamTest::FirstSection(file), (MetaStreamTest::Bytes{7, 0, 0, 0}));

    LanguageResourceProxy read;
    // The bytes are put into a stream by hand, so reading is tested apart from writing. The text
    // can come from nowhere but entry 8 of the current database.
    ASSERT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5({8, 0, 0, 0}), read), eMetaOp_Succeed);
    EXPECT_EQ(read.mLangID, 8);
    EXPECT_EQ(Text(read.GetCache().mText), "Plain words.");

    // An id the database lacks leaves the cache as it was.
    LanguageResourceProxy kept;
    // An old text makes it visible that loading does not empty the cache when the entry is
    // missing, unlike Refresh. The new id is taken over all the same, and the read counts as a
    // success.
    kept.SetText(String("old"));
    ASSERT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5({99, 0, 0, 0}), kept), eMetaOp_Succeed);
    EXPECT_EQ(kept.mLangID, 99);
    EXPECT_EQ(Text(kept.GetCache().mText), "old");
    // Two bytes are too few for a 32-bit id, so the read has to fail.
    EXPECT_NE(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5({8, 0}), kept), eMetaOp_Succeed);
}

using ModRes = LanguageResourceProxy::ModRes;

MetaClassDescription* Description() { return GetMetaClassDescription<ModRes>(); }

// With no member list and no operations the description offers nothing to store field by field.
// What it does have is the name, the size and the object operations tested below.
TEST(LanguageModRes, DescriptionHasNoMembersAndNoOperations) {
    MetaClassDescription* const description = Description();
    EXPECT_STREQ(description->mpTypeInfoName, "struct LanguageResourceProxy::ModRes");
    EXPECT_EQ(description->mClassSize, sizeof(ModRes));
    EXPECT_EQ(description->mpFirstMember, nullptr);
    EXPECT_EQ(description->mMetaOperationsList, nullptr);

    MetaClassDescription* const map = GetMetaClassDescription<Map<int32_t, ModRes>>();
    EXPECT_STREQ(map->mpTypeInfoName,
                 "class Map<int,struct LanguageResourceProxy::ModRes,struct std::less<int> >");
    // The map hands out the description of its values, and it has to be the very same object, not
    // an equal one.
    Map<int32_t, ModRes> probe;
    EXPECT_EQ(probe.GetElementClassDescription(), description);
}

// The description does all the work through untyped pointers, so the type's own constructor, copy
// and destructor have to be reached through it.
TEST(LanguageModRes, ObjectOperationsMakeCopyAndFreeBothTexts) {
    MetaClassDescription* const description = Description();
    auto* const made = static_cast<ModRes*>(description->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mFirst.empty());
    EXPECT_TRUE(made->mSecond.empty());

    // Long enough to live on the heap, so a shallow copy or a missed free
    // shows under the sanitizers.
    made->mFirst = "a first text longer than any inline buffer of a string";
    made->mSecond = "a second text, also longer than an inline buffer holds";
    alignas(ModRes) unsigned char block[sizeof(ModRes)];
    description->CopyConstruct(block, made);
    // The original goes before the copy is read. If the two shared a buffer, the checks below
    // would read freed memory.
    description->Delete(made);
    auto* const copy = reinterpret_cast<ModRes*>(block);
    EXPECT_EQ(copy->mFirst, String("a first text longer than any inline buffer of a string"));
    EXPECT_EQ(copy->mSecond, String("a second text, also longer than an inline buffer holds"));
    // The block is on the stack, so its object is destroyed in place, while the one from New is
    // given back with Delete.
    description->Destroy(block);

    // Null is accepted by both: Delete does nothing, and Construct returns null without building
    // anything.
    description->Delete(nullptr);
    EXPECT_EQ(description->Construct(nullptr), nullptr);
}

} // namespace
