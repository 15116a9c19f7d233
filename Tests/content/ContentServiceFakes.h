#pragma once

// Stand-ins for what the content layer asks of the layers above it.

#include "GameEngine/content/ContentServices.h"

namespace ContentTest {

// A sound system that does nothing; tests override what they watch.
class NoSound : public ContentSoundService {
public:
    MetaClassDescription* GetSoundDataType() override { return nullptr; }
    MetaClassDescription* GetSoundEventType() override { return nullptr; }
    void QueueSoundDataForPreload(Symbol, Symbol, int32_t, float, float, int32_t) override {}
    void QueueSoundEventForPreload(Symbol, int32_t, float, float, int32_t) override {}
    void WaitForQueuedCommands() override {}
    void NoteResourceChange() override {}
    void NoteResourceRemoval() override {}
    void ReloadMasterBanks() override {}
};

// Patch sets record into the given set.
class GivenPreferences final : public PatchSetPreferencesService {
public:
    PropertySet* GetPreferences() override { return mpPreferences; }
    PropertySet* mpPreferences = nullptr;
};

}  // namespace ContentTest
