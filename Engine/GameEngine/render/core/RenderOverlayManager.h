#pragma once

// The overlay manager that QueueOverlayCommand feeds. There is no overlay
// data type yet, so overlays are named by their resource's Symbol, and no
// render side takes the queued commands: they wait until TakeQueuedCommands
// (or Clear) empties the queue. Each overlay has one entry, made by its
// first show and kept until Clear, with a hide countdown in drawn frames.
// Main thread.

#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct RenderOverlayCommand {
    static constexpr int32_t kKindVisibility = 2;

    Symbol mOverlay;
    int32_t mKind = kKindVisibility;
    int32_t mValue = 0;   // visibility: 0 or 1 show, 2 hide
};

class RenderOverlayManager {
public:
    static constexpr int32_t kShow = 0;
    static constexpr int32_t kHide = 2;
    static constexpr int32_t kDelayedHideFrames = 4;

    // Made from the engine heap unless it exists.
    static void Create();
    // Null before Create and after Destroy.
    static RenderOverlayManager* Get();
    static void Destroy();

    // Once per game frame: when the frame was drawn, every hide countdown
    // above 0 goes down by one, and an overlay whose countdown reaches 0
    // gets the hide command. Nothing without a manager.
    static void EndFrame(bool bFrameRendered);

    // Empties the queued commands and the entries.
    void Clear();
    // The queued commands, oldest first; the queue is left empty.
    std::vector<RenderOverlayCommand> TakeQueuedCommands();
    uint32_t GetEntryCount() const { return uint32_t(mEntries.size()); }
    // -1 when the overlay has no entry.
    int32_t GetHideCountdown(Symbol overlay) const;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    struct Entry {
        Symbol mOverlay;
        int32_t mHideCountdown = 0;
    };

    RenderOverlayManager() = default;
    ~RenderOverlayManager() = default;
    RenderOverlayManager(const RenderOverlayManager&) = delete;
    RenderOverlayManager& operator=(const RenderOverlayManager&) = delete;

    Entry* FindEntry(Symbol overlay, bool bCreate);
    void Queue(Symbol overlay, int32_t value);

    friend void QueueOverlayCommand(Symbol overlay, int32_t command);
    friend void QueueOverlayDelayedHide(Symbol overlay);

    std::vector<Entry> mEntries;
    std::vector<RenderOverlayCommand> mQueued;
};

// Finds the overlay's entry (made unless the command is a hide), resets its
// hide countdown and queues the command. Nothing without a manager.
void QueueOverlayCommand(Symbol overlay, int32_t command);
// Hides the overlay once kDelayedHideFrames more frames were drawn (or
// keeps a longer countdown). Nothing for an overlay never shown.
void QueueOverlayDelayedHide(Symbol overlay);
