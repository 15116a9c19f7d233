#pragma once

// Fixture of the property-set tests: a fresh handle registry with its null
// record per test, and in-memory sets owned by the fixture, each known
// through its own (anonymous) handle. Sets are destroyed newest first.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <vector>

namespace PropertyTest {

class PropertyFixture : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        ASSERT_TRUE(Thread::IsMainThread());
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        HandleObjectInfoRegistry::CreateNullRecord();
    }

    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        DestroySets();
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
    }

    // A new empty set from the "PropertySet" pool, owned by the fixture.
    PropertySet* NewSet() {
        PropertySet* set = new PropertySet();
        mSets.push_back(set);
        return set;
    }
    // A new set and its own handle.
    Handle<PropertySet> NewSetHandle() { return NewSet()->GetHandle(); }

    // Destroys one of the fixture's sets now.
    void DestroySet(PropertySet* set) {
        for (auto it = mSets.begin(); it != mSets.end(); ++it) {
            if (*it == set) {
                mSets.erase(it);
                delete set;
                return;
            }
        }
        ADD_FAILURE() << "not a set of the fixture";
    }

    void DestroySets() {
        while (!mSets.empty()) {
            PropertySet* set = mSets.back();
            mSets.pop_back();
            delete set;
        }
    }

    std::vector<PropertySet*> mSets;
};

} // namespace PropertyTest
