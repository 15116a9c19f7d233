#pragma once

// Fixture of the property-set tests: a fresh handle registry with its null
// record per test, and in-memory sets owned by the fixture, each known
// through its own (anonymous) handle, or through a named record like a set
// loaded from a file. Sets are destroyed newest first; an object cache, when
// a test starts one, goes after them.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/PropertySetInternal.h"

#include <gtest/gtest.h>

#include <vector>

namespace PropertyTest {

class PropertyFixture : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        ASSERT_TRUE(Thread::IsMainThread());
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
    }

    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        DestroySets();
        delete mpCache;
        mpCache = nullptr;
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
    }

    // A new empty set from the "PropertySet" pool, owned by the fixture.
    PropertySet* NewSet() {
        PropertySet* set = new PropertySet();
        mSets.push_back(set);
        return set;
    }
    // A new set and its own handle.
    Handle<PropertySet> NewSetHandle() { return NewSet()->GetHandle(); }

    // A new set known under a name that is not generated (a "qbcache"
    // record of that name), which is its own handle.
    Handle<PropertySet> NewNamedSetHandle(const char* name) {
        PropertySet* const set = NewSet();
        Handle<PropertySet> handle = NameSet(set, name);
        PropertySetOwnHandle::Take(set, handle.GetHandleObjectInfo());
        return handle;
    }
    // Registers one of the fixture's sets under a "qbcache" record of that
    // name, without making it the set's own handle.
    Handle<PropertySet> NameSet(PropertySet* set, const char* name) {
        Handle<PropertySet> handle;
        HandleObjectInfoRegistry::Get()->AddCachedObject(handle, Symbol(name), set,
                                                         GetMetaClassDescription<PropertySet>(), false);
        mNamedRecords.push_back(handle);
        return handle;
    }

    // The engine's object cache, which registers embedded sets; destroyed
    // after the sets.
    ObjectCacheManager* StartObjectCache() {
        if (!mpCache)
            mpCache = new ObjectCacheManager();
        return mpCache;
    }

    // Destroys one of the fixture's sets now.
    void DestroySet(PropertySet* set) {
        for (auto it = mSets.begin(); it != mSets.end(); ++it) {
            if (*it == set) {
                mSets.erase(it);
                Delete(set);
                return;
            }
        }
        ADD_FAILURE() << "not a set of the fixture";
    }

    void DestroySets() {
        while (!mSets.empty()) {
            PropertySet* set = mSets.back();
            mSets.pop_back();
            Delete(set);
        }
        mNamedRecords.clear();
    }

    std::vector<PropertySet*> mSets;
    std::vector<Handle<PropertySet>> mNamedRecords;
    ObjectCacheManager* mpCache = nullptr;

private:
    // A named record lets go of its set first, as the cache does before it
    // destroys an object.
    void Delete(PropertySet* set) {
        for (const Handle<PropertySet>& named : mNamedRecords)
            if (named.GetHandleObjectInfo()->GetObject() == set)
                named.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
        delete set;
    }
};

} // namespace PropertyTest
