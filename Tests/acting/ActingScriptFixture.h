#pragma once

// A script fixture with the acting script functions, an object cache, the
// preferences (unless a test turns them off before SetUp) and objects held
// by the handle registry, torn down with the test.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/acting/ActingScriptLibrary.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/services/EnginePreferences.h"

#include <memory>

class ActingScriptFixture : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterActingScriptFunctions();
        ScriptFixture::SetUp();
        mpCache = std::make_unique<ObjectCacheManager>();
        if (mbWithPreferences)
            CreatePreferences();
    }

    void TearDown() override {
        ScriptManager::Shutdown();
        if (mbWithPreferences)
            ReleasePreferences();
        mHeld.Release();
        mpCache->Shutdown();
        mpCache.reset();
        ScriptFixture::TearDown();
    }

    bool mbWithPreferences = true;
    ScriptTest::HeldObjects mHeld;
    std::unique_ptr<ObjectCacheManager> mpCache;
};
