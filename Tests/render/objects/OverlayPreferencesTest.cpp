// The overlay preferences ("Loading Screen Overlay", "Save Overlay") on a
// whole engine: their values come from the preferences and the sets those
// inherit from, follow changes during play and restarts, and file set 0
// writes them out.

#include "../../app/EngineTestSupport.h"
#include "../../scene/SceneTestSupport.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/GlobalPrefs.h"
#include "GameEngine/render/objects/K3OverlayData.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

const Symbol kLoadingKey("Loading Screen Overlay");
const Symbol kSaveKey("Save Overlay");

Handle<K3OverlayData> Overlay(const char* name) { return Handle<K3OverlayData>(Symbol(name)); }

Symbol NameOf(const Handle<K3OverlayData>& handle) { return handle.GetObjectName(); }

class OverlayPreferences : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        UseGameFolderAsProject();
    }
};

TEST_F(OverlayPreferences, FollowThePreferencesThroughPlayRestartAndSave) {
    ASSERT_TRUE(StartEngine());
    ASSERT_EQ(GlobalPrefs::GetFileSetObjectCount(0), 2u) << "the two overlay objects";
    EXPECT_EQ(K3OverlayData::GetSaveOverlay().GetHandleObjectInfo(), nullptr) << "set nowhere yet";

    // "Save Overlay" only in a project file, which reaches the preferences
    // as a parent of "project.prop" at the next start.
    const std::string& folder = GameFolder();
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "project.prop"));
    ASSERT_TRUE(SceneTest::WritePropFile(folder, "project_overlay.prop", [](PropertySet& set) {
        set.SetKeyValue<Handle<K3OverlayData>>(kSaveKey, Overlay("saving.overlay"));
    }));
    EngineProcess::RequestRestart();
    StopEngine();
    ASSERT_TRUE(StartEngine());
    PropertySet* const preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    ASSERT_FALSE(preferences->ExistKey(kSaveKey, false));
    EXPECT_EQ(NameOf(K3OverlayData::GetSaveOverlay()), Symbol("saving.overlay")) << "inherited";
    EXPECT_EQ(K3OverlayData::GetLoadingScreenOverlay().GetHandleObjectInfo(), nullptr);
    // The restart attached each object once more: one callback per key.
    EXPECT_EQ(preferences->CallCallbacksOfKey(kSaveKey), 1);
    preferences->SetKeyValue<Handle<K3OverlayData>>(kLoadingKey, Overlay("loading.overlay"));
    EXPECT_EQ(preferences->CallCallbacksOfKey(kLoadingKey), 1);
    EXPECT_EQ(NameOf(K3OverlayData::GetLoadingScreenOverlay()), Symbol("loading.overlay"));

    // Changes during play arrive with the frame's flush, in the preferences
    // and in the sets they inherit from.
    struct Change {
        const char* why;
        bool bInProject;
        Symbol key;
        const char* overlay;
    };
    const Change changes[] = {
        {"the preferences' own key", false, kLoadingKey, "title.overlay"},
        {"a key the preferences inherit", true, kSaveKey, "later.overlay"},
        {"a key made local in the preferences", false, kSaveKey, "mine.overlay"},
    };
    const Handle<PropertySet> project(Symbol("project_overlay.prop"));
    ASSERT_TRUE(project.EnsureLoaded());
    for (const Change& c : changes) {
        SCOPED_TRACE(c.why);
        const auto value = [&c] {
            return NameOf(c.key == kSaveKey ? K3OverlayData::GetSaveOverlay()
                                            : K3OverlayData::GetLoadingScreenOverlay());
        };
        const Symbol before = value();
        PropertySet* const set = c.bInProject ? project.Get() : preferences;
        set->SetKeyValue<Handle<K3OverlayData>>(c.key, Overlay(c.overlay));
        EXPECT_EQ(value(), before) << "not before the flush";
        RunFrames(1);
        EXPECT_EQ(value(), Symbol(c.overlay));
    }

    // File set 0 into an empty location: exactly the two keys.
    const std::string exportFolder = Home() + "export/";
    std::filesystem::create_directories(exportFolder);
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<OverlayExport>/"), String(exportFolder.c_str()),
                                               false);
    ASSERT_TRUE(location);
    GlobalPrefs::SaveSet(0, location);
    std::ifstream in(exportFolder + "project_overlay.prop", std::ios::binary);
    const SceneTest::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << "project_overlay.prop written";
    PropertySet* const stored = new PropertySet();
    ASSERT_NE(SceneTest::ReadObjectBytes(bytes, *stored), 0);
    EXPECT_EQ(stored->GetNumKeys(true), 2);
    Handle<K3OverlayData> loading;
    Handle<K3OverlayData> saving;
    EXPECT_TRUE(stored->GetKeyValue<Handle<K3OverlayData>>(kLoadingKey, loading, 0));
    EXPECT_TRUE(stored->GetKeyValue<Handle<K3OverlayData>>(kSaveKey, saving, 0));
    EXPECT_EQ(NameOf(loading), Symbol("title.overlay"));
    EXPECT_EQ(NameOf(saving), Symbol("mine.overlay"));
    delete stored;
    location = nullptr;
}

} // namespace
