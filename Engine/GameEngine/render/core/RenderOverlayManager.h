#pragma once

// The overlay manager that QueueOverlayCommand feeds. Overlays are named by
// their resource's Symbol; each drawn frame takes the queued commands
// (TakeQueuedCommands; Clear empties the queue too). Each
// overlay has one entry, made by its first show or bump and kept until
// Clear, with a showing flag and a hide countdown in drawn frames. Any
// command activates the entry; the render side, taking a hide, ends the
// showing. Main thread.

#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct RenderOverlayCommand {
    static constexpr int32_t kKindBump = 0;
    static constexpr int32_t kKindBumpOnHitch = 1;
    static constexpr int32_t kKindVisibility = 2;

    Symbol mOverlay;
    int32_t mKind = kKindVisibility;
    int32_t mValue = 0;   // visibility: 0 or 1 show, 2 hide
    float mAmount = 0;    // bumps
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
    // The queued commands, oldest first; the queue is left empty and the
    // overlays whose hide was taken stop showing.
    std::vector<RenderOverlayCommand> TakeQueuedCommands();
    // False when the overlay has no entry.
    bool IsShowing(Symbol overlay) const;
    uint32_t GetEntryCount() const { return uint32_t(mEntries.size()); }
    // -1 when the overlay has no entry.
    int32_t GetHideCountdown(Symbol overlay) const;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    struct Entry {
        Symbol mOverlay;
        int32_t mHideCountdown = 0;
        bool mbShowing = false;
    };

    RenderOverlayManager() = default;
    ~RenderOverlayManager() = default;
    RenderOverlayManager(const RenderOverlayManager&) = delete;
    RenderOverlayManager& operator=(const RenderOverlayManager&) = delete;

    Entry* FindEntry(Symbol overlay, bool bCreate);
    void Queue(Symbol overlay, int32_t value);
    void QueueForEntry(Entry& entry, const RenderOverlayCommand& command);

    friend void QueueOverlayCommand(Symbol overlay, int32_t command);
    friend void QueueOverlayDelayedHide(Symbol overlay);
    friend void QueueOverlayBump(Symbol overlay, int32_t kind, float amount);

    std::vector<Entry> mEntries;
    std::vector<RenderOverlayCommand> mQueued;
};

// Finds the overlay's entry (made unless the command is a hide), resets its
// hide countdown and queues the command. Nothing without a manager.
void QueueOverlayCommand(Symbol overlay, int32_t command);
// Hides the overlay once kDelayedHideFrames more frames were drawn (or
// keeps a longer countdown). Nothing for an overlay never shown.
void QueueOverlayDelayedHide(Symbol overlay);
// A bump (kKindBump or kKindBumpOnHitch) carrying the amount; shows the
// overlay as any command does. Nothing without a manager.
void QueueOverlayBump(Symbol overlay, int32_t kind, float amount);
