/*
 * Checks the static state behind the choice between the two dialog systems, and the lifetime of
 * the dialog manager. The fixture brings up the handle registry and its null record, and resets
 * the preference callbacks before and after each of its tests, since what they store outlives a
 * test. The manager's test uses no fixture and relies on no manager being left over in the
 * process.
 */
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/DlgManager.h"

#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

namespace {

class DialogSystem : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        DialogSystemPreferenceCallbacks::Reset();
    }
    void TearDown() override {
        // The preferences test leaves a property set handle in the callbacks, so they are reset
        // while the registry and its null record still exist.
        DialogSystemPreferenceCallbacks::Reset();
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }
};

// Without a resource location to read the version from, only enabling
// makes it 2, and nothing lowers it again.
TEST_F(DialogSystem, EnablingRaisesTheVersionForGood) {
    EXPECT_FALSE(IsDialogSystemVersion2()) << "the legacy system runs until told otherwise";
    // The steps share one state, so their order matters: the first false shows that disabling
    // raises nothing, and the last, coming after true, must still read true.
    const struct {
        bool bEnable;
        bool bExpected;
    } steps[] = {{false, false}, {true, true}, {true, true}, {false, true}};
    for (const auto& step : steps) {
        DlgSetDialogSystemVersion2(step.bEnable);
        EXPECT_EQ(IsDialogSystemVersion2(), step.bExpected);
    }
    DialogSystemPreferenceCallbacks::Reset();
    EXPECT_FALSE(IsDialogSystemVersion2()) << "the reset forgets it";
}

TEST_F(DialogSystem, PreferenceCallbacksKeepTheLastValues) {
    const Handle<PropertySet> choices(Symbol("choice_presentation.prop"));
    DialogSystemPreferenceCallbacks::OnGameLanguage(String("french"));
    // The second call uses a different language, so a callback that kept its first value would
    // fail below.
    DialogSystemPreferenceCallbacks::OnGameLanguage(String("german"));
    DialogSystemPreferenceCallbacks::OnDialogDebuggingMode(true);
    DialogSystemPreferenceCallbacks::OnChoicePresentationPropsChanged(choices);

    EXPECT_EQ(DialogSystemPreferenceCallbacks::GetGameLanguage(), String("german"));
    EXPECT_TRUE(DialogSystemPreferenceCallbacks::IsDialogDebuggingMode());
    EXPECT_EQ(DialogSystemPreferenceCallbacks::GetChoicePresentationProperties(), choices);
    EXPECT_FALSE(IsDialogSystemVersion2()) << "the other callbacks leave the version alone";
}

TEST(DlgManager, LivesFromInitializeToShutdown) {
    ASSERT_EQ(DlgManager::Get(), nullptr);
    ASSERT_TRUE(DlgManager::Initialize());
    DlgManager* const manager = DlgManager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(DlgManager::Initialize());
    EXPECT_EQ(DlgManager::Get(), manager) << "a second Initialize keeps the manager";
    DlgManager::RegisterClasses();
    EXPECT_EQ(DlgManager::Get(), manager) << "registering the classes keeps the manager";
    DlgManager::Shutdown();
    EXPECT_EQ(DlgManager::Get(), nullptr);
    // With the manager already gone, this call must simply return.
    DlgManager::Shutdown();
}

} // namespace
