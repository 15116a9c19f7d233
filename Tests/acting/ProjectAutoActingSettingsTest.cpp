// The project's auto-acting settings: a location without the file gets the
// 35 keys at their defaults; a file of an older project is brought up to
// date and saved once; an up-to-date file is left alone.

#include "../handles/ForwardingLocation.h"
#include "../handles/HandleTestSupport.h"

#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <variant>

using namespace HandleTest;

namespace {

// The test folder, counting every stream opened on it for writing.
class CountingLocation final : public ForwardingLocation {
public:
    explicit CountingLocation(const Ptr<ResourceConcreteLocation>& inner)
        : ForwardingLocation(Symbol("<CountingFolder>/"), inner) {}

    // Starts at zero for each test, as SetUp makes a new CountingLocation. It counts opens and
    // creates, not bytes or successful saves.
    std::atomic<int32_t> mWrites{0};

    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t mode, uint32_t creation) override {
        // Opens without the write bit pass uncounted, so loading the existing settings does not
        // disturb the total.
        if (mode & kResourceOpenWrite)
            ++mWrites;
        ForwardingLocation::OpenResource(out, name, mode, creation);
    }
    void CreateResource(Ptr<DataStream>& out, const String& name, uint32_t mode) override {
        // Creating counts whatever its mode, so a file made through this call cannot escape the
        // total.
        ++mWrites;
        ForwardingLocation::CreateResource(out, name, mode);
    }
};

using Value = std::variant<int32_t, float, bool, TRange<float>, String>;

// The variant alternative is part of the expectation: ExpectKey looks the key up by that type.
// Hence the table writes int32_t(30) for a priority but 0.25f for a time.
struct ExpectedKey {
    const char* mKey;
    Value mValue;
};

// The settings as the project's documentation lists them.
const ExpectedKey kDefaults[] = {
    {"Procedural Look At Base Priority", int32_t(0)},
    {"Procedural Look Priority Increment", int32_t(10)},
    {"Procedural Look At Fade Time", 0.3f},
    {"Auto-acted Animation Fade Time Default", 0.25f},
    {"Procedural Look At Strength", 1.0f},
    {"Auto-acted Animation Pre-delay Default", 0.0f},
    {"Auto-acted Animation Post-delay Default", 0.0f},
    {"Auto-acted Animation Priority Default", int32_t(30)},
    {"Auto-acted Animation Scale Range Default", TRange<float>{1.0f, 1.0f}},
    {"Auto-acted Contribution Scale Range Default", TRange<float>{1.0f, 1.0f}},
    {"Acting-Command Pause Default Length", 2.0f},
    {"Default min delay for first talking gesture", 0.0f},
    {"Default max delay for first talking gesture", 1.0f},
    {"Default min delay for first listening gesture", 0.0f},
    {"Default max delay for first listening gesture", 1.0f},
    {"Default min delay for first always gesture", 0.0f},
    {"Default max delay for first always gesture", 1.0f},
    {"Validate embedded commands on entry", true},
    {"Style Idle Transition Time", 0.5f},
    {"Style Idle Transition In Time Override", -1.0f},
    {"Style Idle Transition Out Time Override", -1.0f},
    {"Style Base Idle Transition Time", 0.5f},
    {"Talking Idle Transition Time", 0.1f},
    {"Validate Voice before Auto-acting", true},
    {"Style Guide Preview Agent", String()},
    {"Style Guide Preview Lip Sync", String()},
    {"Use New Auto Acting", false},
    {"Display Debug Lookat Data", false},
    {"Set Default Intensity", false},
    {"Fix Pop In Additive Idle Transitions", false},
    {"Legacy Chore Camera Layers", true},
    {"Project Generates Procedural Look At Targets", false},
    {"Animated Lookats Active", false},
    {"Legacy- Enable Targeted Blocking on Attachments", true},
    {"Use New Style Idles", true},
};

// Needed by the comparison in ExpectKey and must stay above it, since unqualified lookup from that
// generic lambda finds only what is declared before it.
bool operator==(const TRange<float>& a, const TRange<float>& b) { return a.min == b.min && a.max == b.max; }

// The key holds the expected value with the expected type.
void ExpectKey(PropertySet& set, const char* key, const Value& expected) {
    SCOPED_TRACE(key);
    // The lambda is compiled once for each alternative, so T is the exact type the table row
    // holds.
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            const Symbol name(key);
            // A failed ASSERT here leaves only the lambda, so a loop over many keys goes on and
            // reports the other rows too.
            ASSERT_TRUE(set.ExistKey(name, false));
            // The key is known to exist by now, so a null result is put down to a different stored
            // type.
            const T* const stored = static_cast<const T*>(set.FindKeyValueAs(name, GetMetaClassDescription<T>(), 0));
            ASSERT_NE(stored, nullptr) << "stored with another type";
            // Compared without a tolerance: a float has to come back from the file exactly as the
            // literal gives it.
            EXPECT_TRUE(*stored == value);
        },
        expected);
}

// The code under test is handed mpCounting, while WriteOlderFile writes through the wrapped
// mLocation. Preparing a file therefore leaves mWrites at zero.
class ProjectAutoActingSettings : public HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        mpCounting = new CountingLocation(mLocation);
    }
    void TearDown() override {
        // The wrapper was built on mLocation, so this reference is dropped before the base fixture
        // takes its own state down.
        mpCounting = nullptr;
        HandleFixture::TearDown();
    }

    // The file as it now stands in the folder, read afresh.
    std::unique_ptr<PropertySet> ReadSettings() const {
        auto set = std::make_unique<PropertySet>();
        const std::vector<uint8_t> bytes = ReadFile(StyleGuide::kProjectAutoActingFileName);
        // A missing or empty file and one that fails to parse all give null, so callers assert on
        // the result before using it.
        if (bytes.empty() || MetaStreamTest::ReadObject(bytes, *set) != eMetaOp_Succeed)
            return nullptr;
        return set;
    }

    // The settings written by an older project: what `build` leaves in them.
    void WriteOlderFile(void (*build)(PropertySet&)) {
        PropertySet older;
        // Starting from the complete defaults lets each test state only how its older file differs
        // from them.
        StyleGuide::BuildProjectAutoActingDefaults(older);
        build(older);
        ASSERT_TRUE(WritePropertySetAt(*mLocation, String(StyleGuide::kProjectAutoActingFileName), older));
        // Has to follow the write, so that the refresh takes in the new file.
        ResourceDirectory::RefreshAll();
    }

    // As a member it exists before SetUp runs and is destroyed only after TearDown.
    CacheForTest mCache;
    Ptr<CountingLocation> mpCounting;
};

TEST_F(ProjectAutoActingSettings, ANewLocationGetsEveryKeyAtItsDefault) {
    StyleGuide::CreateProjectAutoActingSettings(*mpCounting);
    const std::unique_ptr<PropertySet> written = ReadSettings();
    ASSERT_NE(written, nullptr);
    // The count catches surplus keys, which the loop over the table would not notice.
    EXPECT_EQ(written->GetNumKeys(false), 35);
    for (const ExpectedKey& row : kDefaults)
        ExpectKey(*written, row.mKey, row.mValue);
    // Guards the table itself: with a row lost, one of the 35 keys would go unchecked.
    EXPECT_EQ(std::size(kDefaults), 35u);
}

// A missing key is added, one of another type converted keeping its
// number; the project's own values stay; the file is written once.
TEST_F(ProjectAutoActingSettings, AnOlderFileIsBroughtUpToDateAndSavedOnce) {
    WriteOlderFile([](PropertySet& older) {
        older.RemoveKey(Symbol("Use New Style Idles"));
        // The default is int32_t(10). Storing 12.0f under the same name gives the key the wrong
        // type and a number of the project's own, so the result must be int32_t(12), neither a
        // float nor 10.
        older.RemoveKey(Symbol("Procedural Look Priority Increment"));
        older.SetKeyValue<float>(Symbol("Procedural Look Priority Increment"), 12.0f);
        older.SetKeyValue<float>(Symbol("Style Idle Transition Time"), 0.75f);
        // The default is true, so false surviving the update shows that existing values are not
        // reset.
        older.SetKeyBool(Symbol("Legacy Chore Camera Layers"), false);
    });
    StyleGuide::CreateProjectAutoActingSettings(*mpCounting);
    // One key to add and one to convert still make a single save.
    EXPECT_EQ(mpCounting->mWrites.load(), 1);

    const std::unique_ptr<PropertySet> updated = ReadSettings();
    ASSERT_NE(updated, nullptr);
    // The removed key is back, and the converted one replaced its old entry instead of adding a
    // second: 35 again.
    EXPECT_EQ(updated->GetNumKeys(false), 35);
    ExpectKey(*updated, "Use New Style Idles", true);
    ExpectKey(*updated, "Procedural Look Priority Increment", int32_t(12));
    ExpectKey(*updated, "Style Idle Transition Time", 0.75f);
    ExpectKey(*updated, "Legacy Chore Camera Layers", false);
    ExpectKey(*updated, "Talking Idle Transition Time", 0.1f);
}

// Running it again, or on a file that is already complete, writes nothing.
TEST_F(ProjectAutoActingSettings, AnUpToDateFileIsNotSaved) {
    // 0.75 differs from the default 0.5, but the key is present with the right type, so there is
    // nothing to update.
    WriteOlderFile([](PropertySet& older) { older.SetKeyValue<float>(Symbol("Style Idle Transition Time"), 0.75f); });
    const std::vector<uint8_t> before = ReadFile(StyleGuide::kProjectAutoActingFileName);
    StyleGuide::CreateProjectAutoActingSettings(*mpCounting);
    StyleGuide::CreateProjectAutoActingSettings(*mpCounting);
    EXPECT_EQ(mpCounting->mWrites.load(), 0);
    // The counter would catch a save of identical bytes; comparing the bytes catches a change made
    // past the counter.
    EXPECT_EQ(ReadFile(StyleGuide::kProjectAutoActingFileName), before);
}

} // namespace
