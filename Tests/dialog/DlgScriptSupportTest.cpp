// The dialog system's version read from "dialog_system_info.prop" once, the
// node kind names, the script nodes' blocking default, and the dialog
// module files written into a location or completed there.

#include "../handles/HandleTestSupport.h"

#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgScriptSupport.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace HandleTest;

namespace {

// Names match as a whole apart from letter case. A doubled space, an extra letter, a shortened
// name and an empty string all give 20, the same value as "choice", so a caller cannot tell an
// unknown name from that kind.
TEST(DlgScriptSupport, NodeKindNamesIgnoreLetterCase) {
    const struct {
        const char* mpName;
        int32_t mKind;
    } cases[] = {
        {"Cancel Choices", 15}, {"choice", 20},          {"CHOICES", 1},        {"storyBoard", 18},
        {"All", 21},            {"choices child", 22},   {"Conditional Child", 23}, {"", 20},
        {"cancel  choices", 20}, {"textx", 20},          {"tex", 20},           {"Wait", 13},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(DlgNodeKindFromName(String(entry.mpName)), entry.mKind) << '"' << entry.mpName << '"';
}

// A script node copies the default when it is constructed. The first node therefore stays blocking
// after the default goes back to false, and the second is built after that change. Ending on false
// also leaves the global default as the test found it.
TEST(DlgScriptSupport, NewScriptNodesTakeTheBlockingDefault) {
    EXPECT_FALSE(DlgScriptNodeBlockingDefault());
    DlgSetScriptNodeBlockingDefault(true);
    const DlgNodeScript blocking;
    DlgSetScriptNodeBlockingDefault(false);
    const DlgNodeScript free;
    EXPECT_TRUE(blocking.mbBlocking);
    EXPECT_FALSE(free.mbBlocking);
    EXPECT_FALSE(DlgScriptNodeBlockingDefault());
}

constexpr const char* kInfoFile = "dialog_system_info.prop";
constexpr const char* kVersionKey = "Dialog System Version";
constexpr const char* kPresentationFile = "module_dlg_choice_presentation.prop";

// A folder under "<>" where the dialog files are looked for and written.
class DlgSettingsFiles : public HandleFixture {
protected:
    // The version answer is kept outside the fixture, so it is reset on both sides of each test.
    // Otherwise a version raised by one test would be the starting answer of the next.
    void SetUp() override {
        HandleFixture::SetUp();
        DialogSystemPreferenceCallbacks::Reset();
    }
    void TearDown() override {
        DialogSystemPreferenceCallbacks::Reset();
        HandleFixture::TearDown();
    }

    // The directories are refreshed after writing so that a lookup by resource name finds the new
    // file. A failed ASSERT here leaves only this helper, and the calling test continues.
    void WriteSet(const char* name, PropertySet& set) {
        ASSERT_TRUE(WritePropertySetAt(*mLocation, String(name), set));
        ResourceDirectory::RefreshAll();
    }

    void WriteVersionFile(int32_t version) {
        PropertySet info;
        info.SetKeyValue<int32_t>(Symbol(kVersionKey), version);
        WriteSet(kInfoFile, info);
    }

    // The file as it now stands in the folder, read afresh.
    std::unique_ptr<PropertySet> ReadSet(const char* name) const {
        // Parses the bytes on disk into a new set instead of asking for a loaded object, so the
        // result shows what was really stored. A file that is missing, empty or unreadable as a
        // property set gives null, which callers check before use.
        auto set = std::make_unique<PropertySet>();
        const std::vector<uint8_t> bytes = ReadFile(name);
        if (bytes.empty() || MetaStreamTest::ReadObject(bytes, *set) != eMetaOp_Succeed)
            return nullptr;
        return set;
    }

    // The stored presentation set: its key count, its text's line and an
    // empty icon.
    void ExpectPresentationKeys(int32_t keyCount, int32_t lineID) const {
        const std::unique_ptr<PropertySet> presentation = ReadSet(kPresentationFile);
        ASSERT_NE(presentation, nullptr);
        EXPECT_EQ(presentation->GetNumKeys(false), keyCount);
        // The pointers found here point into the set, so they are used only while `presentation`
        // is alive.
        const auto* const text = presentation->FindKeyValueAs<LanguageResProxy>(Symbol("Choice Display Text"), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->mLangID, lineID);
        const auto* const icon = presentation->FindKeyValueAs<Handle<K3Texture>>(Symbol("Choice Icon"), 0);
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->IsEmpty());
    }

    CacheForTest mCache;
};

// The first query finds no file and settles the answer, which only an enabling call changes from
// then on. That is why the version 1 file written at the end has no effect without a reset.
TEST_F(DlgSettingsFiles, WithoutTheFileOnlyEnablingGivesVersion2AndNothingLowersIt) {
    EXPECT_FALSE(IsDialogSystemVersion2());
    DlgSetDialogSystemVersion2(false);
    EXPECT_FALSE(IsDialogSystemVersion2());
    DlgSetDialogSystemVersion2(true);
    EXPECT_TRUE(IsDialogSystemVersion2());
    DlgSetDialogSystemVersion2(false);
    EXPECT_TRUE(IsDialogSystemVersion2()) << "false never lowers the version";
    // A file written after the first answer changes nothing.
    WriteVersionFile(1);
    EXPECT_TRUE(IsDialogSystemVersion2());
}

// The first call reads the file; later ones answer from what it read until
// the reset, which reads the file as it then stands.
TEST_F(DlgSettingsFiles, TheVersionFileIsReadOnce) {
    WriteVersionFile(2);
    EXPECT_TRUE(IsDialogSystemVersion2());
    WriteVersionFile(1);
    // No loaded copy of the file is left to answer.
    DropUnreferencedRecords();
    EXPECT_TRUE(IsDialogSystemVersion2()) << "answered from the first reading";
    // The reset forgets both the stored answer and the fact that the file was read, so the next
    // query sees the 1 now on disk.
    DialogSystemPreferenceCallbacks::Reset();
    EXPECT_FALSE(IsDialogSystemVersion2());
    DlgSetDialogSystemVersion2(true);
    EXPECT_TRUE(IsDialogSystemVersion2()) << "enabling raises a version read from the file";
}

TEST_F(DlgSettingsFiles, VersionsOtherThan2AndFilesWithoutTheKeyKeepTheLegacySystem) {
    // The value 3 shows that the test is for exactly 2, not for 2 or more.
    for (int32_t version : {0, 1, 3, -1}) {
        SCOPED_TRACE(version);
        WriteVersionFile(version);
        // Both steps are needed in each round: dropping the records removes a loaded copy of the
        // previous file, and the reset removes the remembered answer. With either left behind, the
        // new file might not be what is tested.
        DropUnreferencedRecords();
        DialogSystemPreferenceCallbacks::Reset();
        EXPECT_FALSE(IsDialogSystemVersion2());
    }
    PropertySet otherKey;
    // The value is right but the key is not, so a 2 found under any other name must not count.
    otherKey.SetKeyValue<int32_t>(Symbol("Dialog System"), 2);
    WriteSet(kInfoFile, otherKey);
    DropUnreferencedRecords();
    DialogSystemPreferenceCallbacks::Reset();
    EXPECT_FALSE(IsDialogSystemVersion2());
    // The key held as another type is no version.
    PropertySet asText;
    asText.SetKeyValue<String>(Symbol(kVersionKey), String("2"));
    WriteSet(kInfoFile, asText);
    DropUnreferencedRecords();
    DialogSystemPreferenceCallbacks::Reset();
    EXPECT_FALSE(IsDialogSystemVersion2());
}

TEST_F(DlgSettingsFiles, AnEmptyLocationGetsEveryModuleFile) {
    CreateChoicePresentationModuleFile(*mLocation);
    CreateDlgPropertyModuleFiles(*mLocation);

    ExpectPresentationKeys(2, 0);

    EXPECT_EQ(GetDlgPropertyModuleFiles().size(), 28u);
    // Each listed file is created without keys of its own. The script output, output index and
    // outdated chore files read below do hold default keys, so they are written in addition to the
    // 28 listed here.
    for (const DlgPropertyModuleFile& file : GetDlgPropertyModuleFiles()) {
        SCOPED_TRACE(file.mpName);
        const std::unique_ptr<PropertySet> set = ReadSet(file.mpName);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetNumKeys(false), 0);
    }

    const std::unique_ptr<PropertySet> scriptOutput = ReadSet("module_dlgProps_ScriptOutput.prop");
    const std::unique_ptr<PropertySet> outputIndex = ReadSet("module_dlgProps_OutputIndex.prop");
    const std::unique_ptr<PropertySet> outdated = ReadSet("module_dlgProps_OutdatedChore.prop");
    const std::unique_ptr<PropertySet> production = ReadSet("module_dlgProps_production_allNodes.prop");
    ASSERT_TRUE(scriptOutput && outputIndex && outdated && production);
    bool flag = false;
    EXPECT_TRUE(scriptOutput->GetKeyValue<bool>(Symbol("Include In Script Output"), flag, 0) && flag);
    // Starts at a value other than the expected 10000, so a read that leaves it untouched fails
    // the check.
    int32_t index = 0;
    EXPECT_TRUE(outputIndex->GetKeyValue<int32_t>(Symbol("Output Index"), index, 0));
    EXPECT_EQ(index, 10000);
    for (const char* key : {"Chore Out Of Date", "Recently Updated"}) {
        // Set to true before each read because the stored default is false. A key that was found
        // but not copied out would otherwise pass.
        flag = true;
        EXPECT_TRUE(outdated->GetKeyValue<bool>(Symbol(key), flag, 0) && !flag) << key;
    }
    EXPECT_EQ(outdated->GetNumKeys(false), 2);
    EXPECT_EQ(production->GetNumKeys(false), 0);
}

// Stored files keep their keys and values; only the missing default keys
// are added.
TEST_F(DlgSettingsFiles, StoredModuleFilesAreCompletedNotReplaced) {
    PropertySet presentation;
    LanguageResProxy line;
    line.mLangID = 7;
    presentation.SetKeyValue<LanguageResProxy>(Symbol("Choice Display Text"), line);
    presentation.SetKeyValue<float>(Symbol("Choice Scale"), 2.5f);
    WriteSet(kPresentationFile, presentation);
    PropertySet outputIndex;
    // Differs from the default of 10000, so overwriting the stored value would show.
    outputIndex.SetKeyValue<int32_t>(Symbol("Output Index"), 3);
    WriteSet("module_dlgProps_OutputIndex.prop", outputIndex);
    PropertySet choices;
    // This module file has no default keys, so after completion its only key must still be the one
    // stored here.
    choices.SetKeyValue<bool>(Symbol("Choice Repeats"), true);
    WriteSet("module_dlgProps_Choices.prop", choices);

    // Run on the same location after the files are stored, so both functions meet existing files
    // as well as missing ones.
    CreateChoicePresentationModuleFile(*mLocation);
    CreateDlgPropertyModuleFiles(*mLocation);

    ExpectPresentationKeys(3, 7);
    const std::unique_ptr<PropertySet> completed = ReadSet(kPresentationFile);
    ASSERT_NE(completed, nullptr);
    float scale = 0.0f;
    EXPECT_TRUE(completed->GetKeyValue<float>(Symbol("Choice Scale"), scale, 0));
    EXPECT_EQ(scale, 2.5f);

    const std::unique_ptr<PropertySet> index = ReadSet("module_dlgProps_OutputIndex.prop");
    ASSERT_NE(index, nullptr);
    int32_t value = 0;
    EXPECT_TRUE(index->GetKeyValue<int32_t>(Symbol("Output Index"), value, 0));
    EXPECT_EQ(value, 3);
    const std::unique_ptr<PropertySet> kept = ReadSet("module_dlgProps_Choices.prop");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetNumKeys(false), 1) << "an existing empty-module file is left as it is";
}

} // namespace
