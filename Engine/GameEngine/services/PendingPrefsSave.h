#pragma once

// Preference saves in flight: one record per save, on a list until its
// completion call has run on the main thread. Main thread only.

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/LinkedList.h"

#include <cstdint>

class PropertySet;
class ResourceConcreteLocation;
class Symbol;

struct PendingPrefsSave : ListNode<PendingPrefsSave, 0> {
    AsyncOperationPtr mRequest;
    // The keys being written; owned by the record.
    PropertySet* mpSet = nullptr;
    bool mbCompleted = false;
    bool mbSucceeded = false;

    PendingPrefsSave() = default;
    ~PendingPrefsSave();
    PendingPrefsSave(const PendingPrefsSave&) = delete;
    PendingPrefsSave& operator=(const PendingPrefsSave&) = delete;

    // Blocks of the pool for the record's size, tagged "AsyncSavePrefs".
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The completion call: unlinks the record, keeps the result and frees it.
    static void OnSaveDone(void* object, int32_t result);
};

// Writes the set's own keys over the resource of that name in the location:
// a temporary resource renamed over the old one in the background. True when
// the write started, or finished at once and succeeded; a save that fails
// at once (no location among them) is the last result too.
bool SavePreferencesAsync(ResourceConcreteLocation* location, const Symbol& name, const PropertySet& set);
// Waits for every record, oldest first; the list is empty afterwards.
void WaitForPendingPrefsSaves();
uint32_t GetPendingPrefsSaveCount();
// The result of the last save that completed.
bool GetLastPrefsSaveResult();
