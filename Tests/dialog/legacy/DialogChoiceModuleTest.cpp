// The dialog choice agent module's defaults: a selectable text agent
// showing "Dialog Choice" in a twelve-point font, written into a location
// where a stored set keeps its own values and parents and gains the keys
// it lacks.

#include "../../scene/SceneTestSupport.h"

#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/resources/ResourceDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Expected {
    bool parents;
    bool selectable;
    const char* font;
    const char* text;
};

const Expected kDefaults{true, true, "Comic Sans MS_12.font", "Dialog Choice"};

void ExpectModule(PropertySet& set, const Expected& expected) {
    for (const char* parent : {"module_selectable.prop", "module_text.prop"})
        EXPECT_EQ(set.IsMyParent(Handle<PropertySet>(Symbol(parent)), false), expected.parents) << parent;
    bool selectable = !expected.selectable;
    EXPECT_TRUE(set.GetKeyValue<bool>(Symbol("Game Selectable"), selectable, 0));
    EXPECT_EQ(selectable, expected.selectable);
    const Handle<Font>* const font = set.FindKeyValueAs<Handle<Font>>(Symbol("Text Font"), 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetObjectName(), Symbol(expected.font));
    String text;
    EXPECT_TRUE(set.GetKeyValue<String>(Symbol("Text String"), text, 0));
    EXPECT_EQ(std::string(text.c_str()), expected.text);
}

// The parents are the project's own module sets, which must load to be
// taken.
class DialogChoiceModule : public SceneTest::SceneFixture {
protected:
    void SetUp() override {
        SceneTest::SceneFixture::SetUp();
        for (const char* parent : {"module_selectable.prop", "module_text.prop"})
            ASSERT_TRUE(SceneTest::WritePropFile(mFolder + "/", parent));
        ResourceDirectory::RefreshAll();
    }
    // The set written into the location, read back from its file.
    void ExpectWritten(const Expected& expected) {
        DialogUI::CreateChoiceModuleFile(*mLocation);
        ResourceAddress address;
        mLocation->GetResourceAddress(address, Symbol(DialogUI::kChoiceModuleName));
        const Handle<PropertySet> stored(address);
        ASSERT_NE(stored.Get(), nullptr);
        ExpectModule(*stored.Get(), expected);
    }
};

TEST_F(DialogChoiceModule, TheDefaults) {
    PropertySet set;
    DialogUI::BuildChoiceModuleProperties(set);
    ExpectModule(set, kDefaults);
}

TEST_F(DialogChoiceModule, IsWrittenWhenMissing) { ExpectWritten(kDefaults); }

TEST_F(DialogChoiceModule, AStoredSetKeepsItsTextAndGainsTheRest) {
    ASSERT_TRUE(SceneTest::WritePropFile(mFolder + "/", DialogUI::kChoiceModuleName, [](PropertySet& set) {
        set.SetKeyValue<String>(Symbol("Text String"), String("Pick me"));
    }));
    ResourceDirectory::RefreshAll();
    // Its keys merge in; its parents stay the project's.
    ExpectWritten({false, true, "Comic Sans MS_12.font", "Pick me"});
}

} // namespace
