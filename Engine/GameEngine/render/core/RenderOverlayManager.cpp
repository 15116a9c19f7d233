/*
 * Shows overlays that one side of the engine requests and the render thread draws. A request finds
 * or makes the overlay's entry, hands it to the render side and queues a command. The entry then
 * moves from idle through activation, showing and finished, and back, with each hand-over between
 * the threads under a lock. Build applies the commands, runs the single screen fade that the
 * overlays share through one owner, and draws them. EndMainFrame takes finished entries back,
 * publishes the window's rectangle and counts down delayed hides.
 */
#include "GameEngine/render/core/RenderOverlayManager.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/OverlayInstanceService.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/Viewport.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

// Stored with release once the manager is constructed and loaded with acquire, so a reader that
// sees the pointer also sees a complete object.
std::atomic<OverlayManager*> gOverlayManager{nullptr};
// Held by BuildOverlayFrame for its whole call and by Destroy while it
// clears the global, so the render thread never builds with a freed manager.
Win32::CriticalSection gBuildLock;

// Looked up once; NewCommand and FreeCommand must use this same pool.
BlockPool* CommandPool() {
    static BlockPool* const pool = BlockPool::FindForSize(sizeof(RenderOverlayCommand));
    return pool;
}

// Copies just the payload, so the caller's command may be a temporary on the stack. The record
// belongs to the list it is queued in until FreeCommand.
RenderOverlayCommand* NewCommand(const RenderOverlayCommand& command) {
    void* const block = CommandPool()->Alloc(sizeof(RenderOverlayCommand), "RenderOverlayCommand");
    RenderOverlayCommand* const record = new (block) RenderOverlayCommand;
    record->mKind = command.mKind;
    record->mSeconds = command.mSeconds;
    record->mVisibility = command.mVisibility;
    return record;
}

void FreeCommand(RenderOverlayCommand* command) {
    // The record was built by placement new, so its destructor has to be called by hand before the
    // block goes back.
    command->~RenderOverlayCommand();
    CommandPool()->Free(command);
}

void FreeCommands(LinkedList<RenderOverlayCommand, 0>& commands) {
    while (RenderOverlayCommand* const command = commands.GetHead()) {
        commands.Remove(command);
        FreeCommand(command);
    }
}

// Takes from the head and appends at the back, so the order is kept and objects already in the
// target stay in front.
template <class List>
void MoveAll(List& from, List& to) {
    while (auto* const object = from.GetHead()) {
        from.Remove(object);
        to.PushBack(object);
    }
}

OverlayInstanceService* Instances() {
    return Service<OverlayInstanceService>::Get();
}

// The fade change of a show that takes the fade.
void ApplyShow(int32_t& state, float& level) {
    // The level means the picture's brightness while the screen fades and the overlay's strength
    // while the overlay fades. A show from idle therefore starts at 1, with the full picture.
    switch (state) {
    case OverlayManager::kFadeIdle:
        level = 1.0f;
        state = OverlayManager::kFadeScreenDarkening;
        break;
    case OverlayManager::kFadeScreenDarkening:
    case OverlayManager::kFadeScreenBrightening:
        // The level is kept, so a screen that was brightening turns round where it stands: at 0.4
        // it darkens on from 0.4.
        state = OverlayManager::kFadeScreenDarkening;
        break;
    default:
        // The old owner was fading over black, so the new one starts from nothing without
        // darkening the screen again.
        level = 0.0f;
        state = OverlayManager::kFadeOverlayIn;
        break;
    }
}

// The fade change of a hide of the owner while it is visible.
void ApplyHide(int32_t& state, float& level) {
    // From idle the overlay stands at full strength, so its fade-out starts at 1.
    switch (state) {
    case OverlayManager::kFadeIdle:
        level = 1.0f;
        state = OverlayManager::kFadeOverlayOut;
        break;
    case OverlayManager::kFadeScreenDarkening:
    case OverlayManager::kFadeScreenBrightening:
        // The overlay has not appeared yet, so there is nothing to fade out; the picture brightens
        // again from the current level.
        state = OverlayManager::kFadeScreenBrightening;
        break;
    default:
        // Keeps the level: an overlay that had faded in to 0.3 fades out from 0.3.
        state = OverlayManager::kFadeOverlayOut;
        break;
    }
}

// The phase this frame began in. Build sets the flags before it moves to the next state, so they
// can differ from mFadeState for the rest of the frame.
struct FadeFlags {
    bool mbScreenFade = false;
    bool mbOverlayFade = false;
    bool mbFinished = false;
    bool mbOwnerPresent = false;
};

} // namespace

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* OverlayManager::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size), 16);
}

void OverlayManager::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

// Reads the viewport and window size at once, so a build that runs before the first EndMainFrame
// has values to use.
OverlayManager::OverlayManager()
    : mViewportRect(GetViewportRect()),
      mWindowSize(GetRenderWindowSize()),
      mpActivationLock(std::make_unique<Win32::CriticalSection>()),
      mpFinishedLock(std::make_unique<Win32::CriticalSection>()),
      mpCommandLock(std::make_unique<Win32::CriticalSection>()) {}

OverlayManager::~OverlayManager() {
    // The state lists are emptied first: entries are freed through mAll below and must not be
    // linked anywhere else by then.
    while (OverlayEntry* const entry = mIdle.GetHead())
        mIdle.Remove(entry);
    while (OverlayEntry* const entry = mActivation.GetHead())
        mActivation.Remove(entry);
    while (OverlayEntry* const entry = mShowing.GetHead())
        mShowing.Remove(entry);
    while (OverlayEntry* const entry = mFinished.GetHead())
        mFinished.Remove(entry);
    while (OverlayEntry* const entry = mAll.GetHead()) {
        mAll.Remove(entry);
        FreeEntry(entry);
    }
}

// The entry must already be out of its lists. Its instance is unloaded before it is destroyed, and
// commands that never reached Build are freed here.
void OverlayManager::FreeEntry(OverlayEntry* entry) {
    if (entry->mpInstance) {
        if (OverlayInstanceService* const instances = Instances()) {
            instances->Unload(*entry->mpInstance);
            instances->Destroy(entry->mpInstance);
        }
        entry->mpInstance = nullptr;
    }
    FreeCommands(entry->mCommands);
    entry->~OverlayEntry();
    EngineHeap::Free(entry);
}

void OverlayManager::Create() {
    // The check and the store are separate steps, so calls to Create must not overlap.
    if (gOverlayManager.load(std::memory_order_acquire))
        return;
    gOverlayManager.store(new OverlayManager, std::memory_order_release);
}

void OverlayManager::Destroy() {
    OverlayManager* manager = nullptr;
    {
        // Waits for a running build to end; a later one finds null. The other callers of Get() do
        // not take this lock, so Destroy must not overlap with them either.
        Win32::ScopedLock lock(gBuildLock);
        manager = gOverlayManager.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete manager;
}

OverlayManager* OverlayManager::Get() {
    return gOverlayManager.load(std::memory_order_acquire);
}

// Returns -1 for an overlay without an entry; 0 means that no delayed hide is pending.
int32_t OverlayManager::GetHideCountdown(Symbol overlay) const {
    for (const OverlayEntry* const entry : mAll) {
        if (entry->mName == overlay)
            return entry->mHideCountdown;
    }
    return -1;
}

// Returns null when the handle has no object info or the object is not loaded, even if an entry
// exists. Entries are matched by object name, so different handles to one object share an entry.
OverlayEntry* OverlayManager::FindEntry(const HandleBase& overlay, bool bCreate) {
    HandleObjectInfo* const info = overlay.GetHandleObjectInfo();
    if (!info)
        return nullptr;
    info->StampFrameUsed();
    if (!info->EnsureIsLoaded())
        return nullptr;
    const Symbol name = overlay.GetObjectName();
    for (OverlayEntry* const entry : mAll) {
        if (entry->mName == name)
            return entry;
    }
    if (!bCreate)
        return nullptr;
    // A new entry is linked twice: in mAll for its whole life, and in mIdle until Activate.
    void* const block = EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(sizeof(OverlayEntry)), 16);
    OverlayEntry* const entry = new (block) OverlayEntry;
    entry->mhOverlay.SetHandleObjectInfo(info);
    entry->mName = name;
    mAll.PushBack(entry);
    mIdle.PushBack(entry);
    return entry;
}

// Does nothing while the entry is with the render side, which lasts until TakeBackFinished puts it
// back in mIdle.
void OverlayManager::Activate(OverlayEntry& entry) {
    if (entry.mbWithRenderSide)
        return;
    // The instance is made and prepared before the entry is published, so Build does not meet a
    // half-made one.
    if (OverlayInstanceService* const instances = Instances()) {
        if (!entry.mpInstance)
            entry.mpInstance = instances->Create(entry.mhOverlay);
        if (entry.mpInstance)
            instances->Prepare(*entry.mpInstance);
    }
    entry.mbWithRenderSide = true;
    mIdle.Remove(&entry);
    // The lock covers just the shared list; Build does not touch mIdle.
    Win32::ScopedLock lock(*mpActivationLock);
    mActivation.PushBack(&entry);
}

void OverlayManager::Queue(OverlayEntry& entry, const RenderOverlayCommand& command) {
    // Allocated before the lock is taken, to hold it briefly; Build waits on the same lock for
    // each entry it draws.
    RenderOverlayCommand* const record = NewCommand(command);
    Win32::ScopedLock lock(*mpCommandLock);
    entry.mCommands.PushBack(record);
}

void OverlayManager::EndMainFrame(bool bScenesDrawn) {
    OverlayManager* const manager = Get();
    if (!manager)
        return;
    manager->TakeBackFinished();
    const ViewportRect rect = GetViewportRect();
    const ViewportExtent windowSize = GetRenderWindowSize();
    {
        // Build copies both values under this lock, so it gets a matching pair.
        Win32::ScopedLock lock(*manager->mpActivationLock);
        manager->mViewportRect = rect;
        manager->mWindowSize = windowSize;
    }
    // Delayed hides count frames with drawn scenes, so an overlay stays up through frames that
    // have none.
    if (bScenesDrawn)
        manager->CountDownHides();
}

void OverlayManager::TakeBackFinished() {
    LinkedList<OverlayEntry, 1> taken;
    {
        // The entries move to a local list, so the unloading and recreating below run without
        // holding up the render thread.
        Win32::ScopedLock lock(*mpFinishedLock);
        MoveAll(mFinished, taken);
    }
    OverlayInstanceService* const instances = Instances();
    LinkedList<OverlayEntry, 1> toActivate;
    while (OverlayEntry* const entry = taken.GetHead()) {
        taken.Remove(entry);
        bool bNoCommands = false;
        {
            Win32::ScopedLock lock(*mpCommandLock);
            bNoCommands = entry->mCommands.IsEmpty();
        }
        if (!bNoCommands && !entry->mbReloadRequested) {
            // Commands arrived while the render side finished it.
            toActivate.PushBack(entry);
            continue;
        }
        if (entry->mpInstance && instances)
            instances->Unload(*entry->mpInstance);
        // Nothing is left to do for this entry: it goes idle with its instance kept but unloaded,
        // and the next Activate prepares it again.
        if (!entry->mbReloadRequested) {
            entry->mbWithRenderSide = false;
            mIdle.PushBack(entry);
            continue;
        }
        if (entry->mpInstance && instances) {
            // The new instance is made from the old one, so the old one is destroyed afterwards.
            // If none could be made, the entry still goes out once, and Build returns it as
            // finished.
            OverlayInstance* const fresh = instances->Recreate(*entry->mpInstance);
            instances->Destroy(entry->mpInstance);
            entry->mpInstance = fresh;
            if (fresh)
                instances->Prepare(*fresh);
        }
        entry->mbReloadRequested = false;
        toActivate.PushBack(entry);
    }
    Win32::ScopedLock lock(*mpActivationLock);
    MoveAll(toActivate, mActivation);
}

void OverlayManager::CountDownHides() {
    for (OverlayEntry* const entry : mAll) {
        // Zero means no countdown, so the hide is queued once, on the step from 1 to 0. From 2,
        // the first call leaves 1 and the second queues it.
        if (entry->mHideCountdown > 0 && --entry->mHideCountdown == 0) {
            RenderOverlayCommand hide;
            hide.mVisibility = kHide;
            Queue(*entry, hide);
        }
    }
}

int32_t OverlayManager::BuildOverlayFrame(RenderFrame& frame, K3RenderTargetUsage& usage, float frameTime,
                                          float sinceLastFrame) {
    Win32::ScopedLock lock(gBuildLock);
    // Loaded under the lock, so Destroy cannot free the manager before this build returns.
    OverlayManager* const manager = gOverlayManager.load(std::memory_order_acquire);
    if (!manager)
        return kOverLastFrame;
    return manager->Build(frame, usage, frameTime, sinceLastFrame);
}

int32_t OverlayManager::Build(RenderFrame& frame, K3RenderTargetUsage& usage, float frameTime, float sinceLastFrame) {
    // The speed is one over the fade time: a fade of 0.5 seconds gives 2, so a frame of 0.016
    // seconds moves the level by 0.032. Darkening and fading in each take that time in full.
    const float step = mFadeSpeed * frameTime;
    FadeFlags fade;
    switch (mFadeState) {
    case kFadeScreenDarkening:
        mFadeLevel -= step;
        fade.mbScreenFade = true;
        // The level stays at 0 for the next state, which raises it again as the overlay's
        // strength.
        if (mFadeLevel <= 0.0f) {
            mFadeLevel = 0.0f;
            mFadeState = kFadeOverlayIn;
        }
        break;
    case kFadeOverlayIn:
        mFadeLevel += step;
        fade.mbOverlayFade = true;
        if (mFadeLevel >= 1.0f) {
            mFadeLevel = 1.0f;
            mFadeState = kFadeIdle;
        }
        break;
    case kFadeOverlayOut:
        // Asks for the opaque black below, so the picture does not show through while the overlay
        // fades out.
        fade.mbOwnerPresent = !mFadeOwner.IsEmpty();
        fade.mbOverlayFade = true;
        mFadeLevel -= step;
        if (mFadeLevel <= 0.0f) {
            mFadeLevel = 0.0f;
            mFadeState = kFadeScreenBrightening;
        }
        break;
    case kFadeScreenBrightening:
        mFadeLevel += step;
        fade.mbScreenFade = true;
        if (mFadeLevel >= 1.0f) {
            mFadeLevel = 1.0f;
            mFadeState = kFadeIdle;
            fade.mbFinished = true;
        }
        break;
    default:
        break;
    }
    const bool bHitch = sinceLastFrame > kHitchSeconds;

    ViewportRect rect;
    ViewportExtent windowSize;
    {
        // From here on the entries in mShowing belong to the render side, and the copied rectangle
        // stays fixed for this build.
        Win32::ScopedLock lock(*mpActivationLock);
        MoveAll(mActivation, mShowing);
        rect = mViewportRect;
        windowSize = mWindowSize;
    }

    RenderScene* const scene = frame.CreateOverlayScene();
    RenderViewDesc viewDesc;
    viewDesc.mRect.mWidth = rect.mWidth;
    viewDesc.mRect.mHeight = rect.mHeight;
    viewDesc.mRect.mX = rect.mX;
    viewDesc.mRect.mY = rect.mY;
    RenderView* const view = frame.CreateView(scene, viewDesc);
    view->SetName("Progress Overlay");

    RenderPassDesc passDesc;
    passDesc.mbBackBuffer = true;
    if ((fade.mbScreenFade && mFadeLevel < 1.0f) || fade.mbOwnerPresent) {
        // The black rectangle over the picture: it darkens and brightens
        // the screen, and stays opaque while the overlay fades out.
        RenderPass* const fadePass = view->CreateAndAddPass(passDesc, usage);
        DrawSettings2D black;
        // A brightness of 0.25 gives black with an alpha of 0.75.
        black.mColor = Color(0.0f, 0.0f, 0.0f, fade.mbScreenFade ? 1.0f - mFadeLevel : 1.0f);
        DrawFullScreenRect(*fadePass, black, true, false);
    }
    // Added after the black pass, so the overlays are drawn on top of it.
    RenderPass* const overlayPass = view->CreateAndAddPass(passDesc, usage);
    overlayPass->SetName("Overlay Pass");

    OverlayInstanceService* const instances = Instances();
    LinkedList<OverlayEntry, 1> finished;
    bool bOwnerDrawn = false;
    for (OverlayEntry* entry = mShowing.GetHead(); entry;) {
        // Read before the entry can move to the finished list, which relinks it.
        OverlayEntry* const next = LinkedList<OverlayEntry, 1>::Next(entry);
        bool bOwns = !mFadeOwner.IsEmpty() && entry->mName == mFadeOwner;
        LinkedList<RenderOverlayCommand, 0> commands;
        {
            // Commands are taken out in one go and applied without the lock. One queued after this
            // waits for the next build, or for TakeBackFinished to notice it.
            Win32::ScopedLock lock(*mpCommandLock);
            MoveAll(entry->mCommands, commands);
        }
        OverlayInstance* const instance = instances ? entry->mpInstance : nullptr;
        while (RenderOverlayCommand* const command = commands.GetHead()) {
            commands.Remove(command);
            switch (command->mKind) {
            case RenderOverlayCommand::kKindBump:
                if (instance)
                    instances->Bump(*instance, command->mSeconds);
                break;
            case RenderOverlayCommand::kKindHitchBump:
                // Just remembers the time; the bump itself happens below in a frame that comes
                // late.
                entry->mHitchBumpTime = command->mSeconds;
                break;
            case RenderOverlayCommand::kKindVisibility:
                if (!instance)
                    break;
                if (command->mVisibility == kShow) {
                    instances->SetVisible(*instance, true);
                    // The latest show takes the fade over from another owner, while a repeated
                    // show by the owner leaves the running fade alone.
                    if (instances->UsesScreenFade(*instance) && !bOwns) {
                        ApplyShow(mFadeState, mFadeLevel);
                        // The lower limit keeps a fade time of zero from dividing by zero.
                        mFadeSpeed = 1.0f / std::max(instances->GetFadeTime(*instance), kMinimumSeconds);
                        mFadeOwner = entry->mName;
                        bOwns = true;
                        // Makes the new owner draw with zero factors in this frame, or it would
                        // flash up before the screen darkens.
                        fade.mbScreenFade = true;
                    }
                } else if (command->mVisibility == kHide && instances->IsVisible(*instance)) {
                    if (bOwns) {
                        ApplyHide(mFadeState, mFadeLevel);
                        instances->Bump(*instance, instances->GetFadeTime(*instance));
                    }
                    instances->SetVisible(*instance, false);
                }
                break;
            case RenderOverlayCommand::kKindReload:
                // Takes the entry off the showing list below; TakeBackFinished then recreates the
                // instance.
                entry->mbReloadRequested = true;
                break;
            default:
                break;
            }
            FreeCommand(command);
        }
        if (instance && bHitch && entry->mHitchBumpTime > kMinimumSeconds)
            instances->Bump(*instance, entry->mHitchBumpTime);

        OverlayFrameParams params;
        params.mFrameTime = frameTime;
        params.mWindowWidth = windowSize.mX;
        params.mWindowHeight = windowSize.mY;
        if (bOwns) {
            bOwnerDrawn = true;
            if (fade.mbScreenFade) {
                // While the screen darkens or brightens, the owner itself stays invisible.
                params.mElementFactor = 0.0f;
                params.mBackgroundFactor = 0.0f;
                if (fade.mbFinished) {
                    if (instance)
                        instances->Reset(*instance);
                    // The picture is back, so the fade is free for the next show. Clearing the
                    // flag keeps the check after the loop from repeating this.
                    mFadeOwner = Symbol();
                    fade.mbFinished = false;
                }
            } else if (fade.mbOverlayFade) {
                params.mElementFactor = mFadeLevel;
                params.mBackgroundFactor = mFadeLevel;
            } else {
                params.mBackgroundFactor = 1.0f;
            }
        }
        if (instance)
            instances->Draw(*instance, *overlayPass, usage, params);

        // A stored hitch time keeps even an inactive overlay here, ready to appear on a late
        // frame. Without an instance an entry leaves at once.
        const bool bStays = instance && (entry->mHitchBumpTime > 0.0f || instances->IsActive(*instance)) &&
                            !entry->mbReloadRequested;
        if (!bStays) {
            mShowing.Remove(entry);
            finished.PushBack(entry);
        }
        entry = next;
    }

    // The fade ended while its owner was no longer showing: nobody owns it,
    // so the owner's next show fades again.
    if (fade.mbFinished)
        mFadeOwner = Symbol();

    {
        // Published after the drawing is done, because the other side may unload an instance as
        // soon as it takes the entry.
        Win32::ScopedLock lock(*mpFinishedLock);
        MoveAll(finished, mFinished);
    }
    return bOwnerDrawn ? kOwnsScreen : kOverLastFrame;
}

void QueueOverlayCommand(const HandleBase& overlay, int32_t value) {
    OverlayManager* const manager = OverlayManager::Get();
    if (!manager)
        return;
    // A hide does not create an entry, since an overlay without one cannot be showing.
    OverlayEntry* const entry = manager->FindEntry(overlay, value != OverlayManager::kHide);
    if (!entry)
        return;
    // Build may pick the entry up before the command is queued and finish it at once;
    // TakeBackFinished then sees the waiting command and sends it out again.
    manager->Activate(*entry);
    // A direct command replaces a pending delayed hide.
    entry->mHideCountdown = 0;
    RenderOverlayCommand command;
    command.mVisibility = value;
    manager->Queue(*entry, command);
}

// Creates the entry if needed, for a hitch bump too, so the overlay is already with the render
// side when a hitch comes.
void OverlayManager::QueueTimed(const HandleBase& overlay, int32_t kind, float seconds) {
    OverlayManager* const manager = Get();
    if (!manager)
        return;
    OverlayEntry* const entry = manager->FindEntry(overlay, true);
    if (!entry)
        return;
    manager->Activate(*entry);
    entry->mHideCountdown = 0;
    RenderOverlayCommand command;
    command.mKind = kind;
    command.mSeconds = seconds;
    manager->Queue(*entry, command);
}

void QueueOverlayBump(const HandleBase& overlay, float seconds) {
    OverlayManager::QueueTimed(overlay, RenderOverlayCommand::kKindBump, seconds);
}

// A later call replaces the stored time, and zero seconds lets an inactive overlay leave the
// render side again.
void QueueOverlayBumpOnHitch(const HandleBase& overlay, float seconds) {
    OverlayManager::QueueTimed(overlay, RenderOverlayCommand::kKindHitchBump, seconds);
}

void QueueOverlayDelayedHide(const HandleBase& overlay) {
    OverlayManager* const manager = OverlayManager::Get();
    if (!manager)
        return;
    // Neither activates nor queues anything; CountDownHides queues the hide later. The maximum
    // means that a repeated call can lengthen the wait but not shorten it.
    if (OverlayEntry* const entry = manager->FindEntry(overlay, false))
        entry->mHideCountdown = std::max(entry->mHideCountdown, OverlayManager::kDelayedHideFrames);
}

void QueueOverlayReload(const HandleBase& overlay) {
    OverlayManager* const manager = OverlayManager::Get();
    if (!manager)
        return;
    OverlayEntry* const entry = manager->FindEntry(overlay, false);
    if (!entry)
        return;
    // An idle entry is activated as well, because the reload runs through Build and back to
    // TakeBackFinished. A pending delayed hide is left to run.
    manager->Activate(*entry);
    RenderOverlayCommand command;
    command.mKind = RenderOverlayCommand::kKindReload;
    manager->Queue(*entry, command);
}

bool IsOverlayShowing(const HandleBase& overlay) {
    OverlayManager* const manager = OverlayManager::Get();
    if (!manager)
        return false;
    const OverlayEntry* const entry = manager->FindEntry(overlay, false);
    // True from activation until the entry is taken back, so a hidden overlay that has not yet
    // returned still counts as showing.
    return entry && entry->mbWithRenderSide;
}
