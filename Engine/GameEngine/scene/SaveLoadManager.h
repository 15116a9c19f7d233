#pragma once

// Saving and loading games. A load or a new game is queued by script and
// carried out by the next frame's update; no script function can queue one
// yet, so the update finds nothing to do.

#include <cstddef>

class SaveLoadManager {
public:
    // Makes the manager from the engine heap unless it exists; false when the
    // heap could not supply it.
    static bool Initialize();
    // Destroys it; nothing when it does not exist.
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static SaveLoadManager* Get();

    // The frame's step: carries out the queued new game or load.
    void Update();
    bool HasPendingRequest() const { return false; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    SaveLoadManager() = default;
    ~SaveLoadManager() = default;
    SaveLoadManager(const SaveLoadManager&) = delete;
    SaveLoadManager& operator=(const SaveLoadManager&) = delete;
};
