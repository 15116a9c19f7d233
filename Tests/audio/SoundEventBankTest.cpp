// Sound banks answer a load by locating the bank only; the bank map's stored
// form and defaults.

#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamJSONTestSupport.h"

#include "GameEngine/audio/SoundEventBank.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace HandleTest;

namespace {

class SoundBankLoad : public HandleFixture {};

// Unknown leaves the request's location empty, ItsFolder passes the fixture's own folder, and
// Elsewhere passes a second folder into which no bank is written.
enum class Where { Unknown, ItsFolder, Elsewhere };

// One request against a folder holding "harbour.bank" only.
struct LoadCase {
    const char* name;
    int32_t mode;
    const char* bank;
    Where location;
    // The operation's return value, kept apart from `found` because a request can succeed without
    // finding the bank.
    int32_t result;
    bool found;
    bool object;
};

// The modes differ in what a missing bank does. A load returns 0, while eMode_Locate returns 1 and
// leaves the answer in mbFound. eMode_FindLocation returns 0 for a missing bank when no location
// is given, but with one given it returns 1 with mbFound false, even though gulls.bank is not in
// that folder. A load with a location looks there alone: harbour.bank through Elsewhere fails
// although the fixture's folder holds it.
const LoadCase kLoadCases[] = {
    {"load a present bank", ResourceLoadRequest::eMode_Load, "harbour.bank", Where::Unknown, 1, true, true},
    {"load a missing bank", ResourceLoadRequest::eMode_Load, "gulls.bank", Where::Unknown, 0, false, false},
    {"load through its location", ResourceLoadRequest::eMode_Load, "harbour.bank", Where::ItsFolder, 1, true, true},
    {"load through a location without it", ResourceLoadRequest::eMode_Load, "harbour.bank", Where::Elsewhere, 0,
     false, false},
    {"locate a present bank", ResourceLoadRequest::eMode_FindLocation, "harbour.bank", Where::Unknown, 1, true,
     false},
    {"locate a missing bank", ResourceLoadRequest::eMode_FindLocation, "gulls.bank", Where::Unknown, 0, false, false},
    {"locate with a location given", ResourceLoadRequest::eMode_FindLocation, "gulls.bank", Where::Elsewhere, 1,
     false, false},
    {"ask for a present bank", ResourceLoadRequest::eMode_Locate, "harbour.bank", Where::Unknown, 1, true, false},
    {"ask for a missing bank", ResourceLoadRequest::eMode_Locate, "gulls.bank", Where::Unknown, 1, false, false},
};

TEST_F(SoundBankLoad, AnswersEachModeAsTheBankIsFound) {
    // Bytes no reader could take: a load that read them would fail.
    WriteFile("harbour.bank", {0xFF, 0x00, 0x13, 0x37});
    TempFolder otherTemp;
    const std::string otherFolder = otherTemp.Create("otherbanks");
    Ptr<ResourceConcreteLocation> elsewhere;
    ResourceConcreteLocation_Directory::Create(elsewhere, Symbol("<OtherBanks>/"), String(otherFolder.c_str()),
                                               false);
    ASSERT_TRUE(elsewhere);

    MetaClassDescription* const type = GetMetaClassDescription<SoundEventBankDummy>();
    for (const LoadCase& row : kLoadCases) {
        SCOPED_TRACE(row.name);
        // A fresh request for each row keeps the location, found flag and object of one row from
        // leaking into the next.
        ResourceLoadRequest request;
        request.mMode = row.mode;
        request.mName = Symbol(row.bank);
        if (row.location == Where::ItsFolder)
            request.mpLocation = mLocation;
        else if (row.location == Where::Elsewhere)
            request.mpLocation = elsewhere;
        EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpLoadObject, &LoadObjectDefault, &request),
                  row.result);
        EXPECT_EQ(request.mbFound, row.found);
        // Asserted rather than expected because the code below casts and reads the object; a
        // mismatch ends the whole test, so later rows do not run.
        ASSERT_EQ(request.mpObject != nullptr, row.object);
        // With no location given, a successful search must also fill in where the bank was found,
        // in all three modes.
        if (row.location == Where::Unknown && row.found)
            EXPECT_EQ(request.mpLocation.Get(), mLocation.Get());
        if (!request.mpObject)
            continue;
        auto* const bank = static_cast<SoundEventBankDummy*>(request.mpObject);
        EXPECT_EQ(bank->mName, Symbol(row.bank));
        EXPECT_EQ(bank->mpLocation.Get(), mLocation.Get());
        EXPECT_EQ(request.mpStream, nullptr) << "the bank's bytes were opened";
        // The request hands back a raw object that no handle holds here, so the test deletes it
        // through its type once the checks are done.
        type->Delete(bank);
    }
    elsewhere = nullptr;
}

// Through a handle, as scripts and scenes load banks: the object names the
// bank and its folder, and nothing of the bytes was read.
TEST_F(SoundBankLoad, AHandleLoadsTheBankLocatedOnly) {
    WriteFile("harbour.bank", {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'r', 'e', 'a', 'm'});
    Handle<SoundEventBankDummy> present(Symbol("harbour.bank"));
    const SoundEventBankDummy* const bank = present.Get();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->mName, Symbol("harbour.bank"));
    EXPECT_EQ(bank->mpLocation.Get(), mLocation.Get());

    // A handle can be made for a name that has no file; the failure shows as a null object from
    // Get().
    Handle<SoundEventBankDummy> missing(Symbol("gulls.bank"));
    EXPECT_EQ(missing.Get(), nullptr);
}

TEST_F(SoundBankLoad, OperationSixtyNineAnswersSuccess) {
    SoundEventBankDummy bank;
    // The default handler passed in is the one that returns failure, so a result of 1 has to come
    // from the type's own handling of the operation.
    EXPECT_EQ(PerformMetaOperation(&bank, GetMetaClassDescription<SoundEventBankDummy>(), nullptr, eMetaOpSixtyNine,
                                   &MetaOperation_ReturnFailure, nullptr),
              1);
}

// ---- The bank map -------------------------------------------------------------

using Listing = std::vector<std::pair<std::string, std::vector<std::string>>>;

SoundEventBankMap MakeMap(const Listing& listing, bool bGlobal) {
    SoundEventBankMap map;
    for (const auto& [name, banks] : listing) {
        // Indexing creates the entry before any bank is added, so a name with an empty bank list
        // still appears in the map. A name listed twice would gather both lists under one entry.
        DCArray<String>& listed = map.mBankMap[String(name.c_str())];
        for (const std::string& bank : banks)
            listed.PushBack(String(bank.c_str()));
    }
    map.mbLoadAllBanksGlobally = bGlobal;
    return map;
}

// Turns the map back into plain strings so that it can be compared with a row by ==. Names come
// out in the map's iteration order and banks in array order, so a row must list its names in the
// order the map yields them, as "empty" before "lighthouse" does.
Listing ListingOf(const SoundEventBankMap& map) {
    Listing listing;
    for (const auto& [name, banks] : map.mBankMap) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < banks.GetSize(); ++i)
            names.emplace_back(banks[i].c_str());
        listing.emplace_back(name.c_str(), names);
    }
    return listing;
}

const struct MapCase {
    const char* name;
    Listing listing;
    bool bGlobal;
} kMaps[] = {
    {"defaults", {}, false},
    {"one name, two banks", {{"harbour", {"sea.bank", "gulls.bank"}}}, false},
    {"names with no banks and the global flag", {{"empty", {}}, {"lighthouse", {"lamp.bank"}}}, true},
};

TEST(SoundEventBankMapTest, DescriptionAndDefaults) {
    MetaClassDescription* const type = GetMetaClassDescription<SoundEventBankMap>();
    EXPECT_STREQ(type->mpTypeInfoName, "class SoundEventBankMap");
    EXPECT_STREQ(type->mpExt, "soundeventbankmap");
    // Created through the type description rather than on the stack, so the defaults checked are
    // those of an object made by New(); Delete() below releases it through the same description.
    auto* const made = static_cast<SoundEventBankMap*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mBankMap.empty());
    EXPECT_FALSE(made->mbLoadAllBanksGlobally);
    String name("harbour.soundeventbankmap");
    EXPECT_EQ(PerformMetaOperation(made, type, nullptr, eMetaOpSetObjectName, &MetaOperation_ReturnFailure, &name),
              1);
    type->Delete(made);
    EXPECT_STREQ(GetMetaClassDescription<SoundEventName<1>>()->mpTypeInfoName, "class SoundEventName<1>");
}

TEST(SoundEventBankMapTest, RoundTripsThroughBothStreams) {
    for (const MapCase& row : kMaps) {
        SCOPED_TRACE(row.name);
        SoundEventBankMap written = MakeMap(row.listing, row.bGlobal);

        const MetaStreamTest::Bytes bytes = MetaStreamTest::WriteObject(written);
        ASSERT_FALSE(bytes.empty());
        // The flag starts as the opposite of the row's value, so a read that left it untouched
        // would fail the comparison. The stale entry is cleared before reading, so this does not
        // test whether a read replaces or adds to existing entries.
        SoundEventBankMap read = MakeMap({{"stale", {"old.bank"}}}, !row.bGlobal);
        read.mBankMap.clear();
        ASSERT_EQ(MetaStreamTest::ReadObject(bytes, read), eMetaOp_Succeed);
        EXPECT_EQ(ListingOf(read), row.listing);
        EXPECT_EQ(read.mbLoadAllBanksGlobally, row.bGlobal);

        const std::string text = MetaStreamTest::WriteJSON(written);
        ASSERT_FALSE(text.empty());
        // This target starts at the defaults, so the row with the global flag set is the one that
        // shows the flag coming from the text.
        SoundEventBankMap fromText;
        ASSERT_EQ(MetaStreamTest::ReadJSON(text, fromText), eMetaOp_Succeed) << text;
        EXPECT_EQ(ListingOf(fromText), row.listing);
        EXPECT_EQ(fromText.mbLoadAllBanksGlobally, row.bGlobal);
    }
}

} // namespace
