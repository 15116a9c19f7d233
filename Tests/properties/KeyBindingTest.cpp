// Member functions bound to keys of a property set: registration through a
// handle, what a call hands over when the key's type is not the parameter's,
// and the reference count of a handle passed by value.

#include "PropertyTestSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertyKeyBinding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KeyBindingTests {

const Symbol kVolume("Volume");
const Symbol kSource("Source");

// Keeps what its bound methods were handed.
class Listener {
public:
    void SetVolume(float volume) { mVolumes.push_back(volume); }
    // By value: the handle is a copy for the call.
    void SetSource(Handle<PropertySet> source) {
        mSources.push_back(source.GetObjectName());
        HandleObjectInfo* const info = source.GetHandleObjectInfo();
        mCountsDuringCall.push_back(info ? info->GetRefCount() : -1);
    }

    std::vector<float> mVolumes;
    std::vector<Symbol> mSources;
    std::vector<int32_t> mCountsDuringCall;
};

class KeyBinding : public PropertyTest::PropertyFixture {};

TEST_F(KeyBinding, ThroughAHandleOnlyKeysTheSetOrItsParentsDefineAreBound) {
    PropertySet* const parent = NewSet();
    parent->SetKeyValue(kVolume, 0.5f);
    PropertySet* const child = NewSet();
    ASSERT_TRUE(child->AddParent(parent->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));
    PropertySet* const own = NewSet();
    own->SetKeyValue(kVolume, 0.25f);

    const struct {
        const char* name;
        PropertySet* set;
        bool bBound;
        std::vector<float> heard;
    } cases[] = {
        {"own key", own, true, {0.25f}},
        {"parent's key", child, true, {0.5f}},
        {"nobody's key", NewSet(), false, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Listener listener;
        EXPECT_EQ(BindKeyThroughHandle(row.set->GetHandle(), kVolume, &listener, &listener, &Listener::SetVolume),
                  row.bBound);
        EXPECT_EQ(row.set->HasKeyCallback(kVolume, nullptr), row.bBound);
        row.set->CallAllCallbacks(&listener);
        EXPECT_EQ(listener.mVolumes, row.heard);
        row.set->RemoveCallbacksOf(&listener, Symbol());
    }
    Listener listener;
    EXPECT_FALSE(BindKeyThroughHandle(Handle<PropertySet>(), kVolume, &listener, &listener, &Listener::SetVolume));
}

TEST_F(KeyBinding, NoNullBindingReachesAKeysList) {
    PropertySet* const set = NewSet();
    set->AddKeyCallback(kVolume, nullptr);
    EXPECT_FALSE(set->HasKeyCallback(kVolume, nullptr));
    set->SetKeyValue(kVolume, 1.0f);
    set->CallAllCallbacks(set);
}

// A handle passed by value is a copy for the call: the record's count is
// the same afterwards. A name stored as a String converts to the handle it
// names; a number does not convert and calls nothing.
TEST_F(KeyBinding, HandleParametersTakeHandlesAndNamesAndLeaveTheCount) {
    const Handle<PropertySet> harbour = NewNamedSetHandle("harbour.prop");
    HandleObjectInfo* const record = harbour.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);

    const struct {
        const char* name;
        void (*store)(PropertySet& set, const Handle<PropertySet>& harbour);
        std::vector<Symbol> heard;
    } cases[] = {
        {"handle", [](PropertySet& set, const Handle<PropertySet>& h) { set.SetKeyValue(kSource, h); },
         {Symbol("harbour.prop")}},
        {"String naming it", [](PropertySet& set, const Handle<PropertySet>&) {
             set.SetKeyValue(kSource, String("harbour.prop"));
         },
         {Symbol("harbour.prop")}},
        {"int32", [](PropertySet& set, const Handle<PropertySet>&) { set.SetKeyValue(kSource, int32_t(12)); }, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PropertySet* const set = NewSet();
        row.store(*set, harbour);
        Listener listener;
        ASSERT_TRUE(BindKeyThroughHandle(set->GetHandle(), kSource, &listener, &listener, &Listener::SetSource));
        const int32_t before = record->GetRefCount();
        set->CallAllCallbacks(&listener);
        EXPECT_EQ(listener.mSources, row.heard);
        EXPECT_EQ(record->GetRefCount(), before);
        for (const int32_t during : listener.mCountsDuringCall)
            EXPECT_GT(during, before);
        set->RemoveCallbacksOf(&listener, Symbol());
    }
}

} // namespace KeyBindingTests
