/*
 * Plays an exchange node's chore, or an empty one made on the spot when the node has only lines,
 * and passes text nodes straight through. The first executing Update goes to StartChore, which
 * tries PlayNodeChore and then PlayGeneratedChore; whichever succeeds leaves a controller in
 * mpController for StartPlayback. Later Updates go to the base's UpdatePlaying, which finishes the
 * instance.
 */
#include "GameEngine/dialog/DlgNodeInstanceExchange.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <cmath>
#include <limits>
#include <vector>

Ptr<DlgNodeInstance> DlgNodeExchange::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<DlgNodeInstanceExchange>(*this, parent, dialog);
}

Ptr<DlgNodeInstance> DlgNodeText::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<DlgNodeInstanceText>(*this, parent, dialog);
}

namespace {

// The exchange chore agent remap in the form chores take; empty when
// scripts set none.
Map<String, String> CopyChoreAgentRemap() {
    Map<String, String> remap;
    for (const auto& [from, to] : DlgNodeExchange::GetChoreAgentRemap())
        remap[from] = to;
    return remap;
}

// The integer part of the node's priority (50.9 plays at 50), held within
// int32; a priority that is not a number plays at 0.
int32_t TruncatePriority(float priority) {
    // NaN has to go first: both range comparisons below are false for it, and it would reach the
    // cast, whose result is then undefined.
    if (std::isnan(priority))
        return 0;
    // As a float the int32 maximum rounds up to 2147483648, so the comparison also catches that
    // value; the next lower float, 2147483520, converts exactly.
    if (priority >= float(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (priority <= float(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(priority);
}

} // namespace

// ---- Exchange --------------------------------------------------------------------------

DlgNodeInstanceExchange::DlgNodeInstanceExchange(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                 const WeakPtr<DlgNode>& node)
    : DlgNodeInstanceChorePlayer(parent, dialog, node) {}

DlgNodeInstanceExchange::~DlgNodeInstanceExchange() = default;

void DlgNodeInstanceExchange::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitExchange(Self());
}

DlgNodeExchange* DlgNodeInstanceExchange::GetExchange() const {
    return dynamic_cast<DlgNodeExchange*>(GetNode());
}

Handle<Chore> DlgNodeInstanceExchange::GetChoreHandle() {
    const DlgNodeExchange* const node = GetExchange();
    return node ? node->mhChore : Handle<Chore>();
}

int32_t DlgNodeInstanceExchange::Update() {
    int32_t result = mState;
    bool bFirst = false;
    if (!OpenToExecute(result, bFirst))
        return result;
    Preload();
    return bFirst ? StartChore() : UpdatePlaying();
}

int32_t DlgNodeInstanceExchange::StartChore() {
    DlgNodeExchange* const node = GetExchange();
    // Finished is the answer for each early return below: a missing node, or one with neither
    // chore nor line, does not leave the instance waiting for playback that never started.
    mState = eStateFinished;
    if (!node)
        return mState;
    if (!PlayNodeChore(*node) && !PlayGeneratedChore(*node))
        return mState;
    StartPlayback();
    mState = eStateRunning;
    return mState;
}

bool DlgNodeInstanceExchange::PlayNodeChore(DlgNodeExchange& node) {
    if (!node.mhChore.Get() || !CreateController())
        return false;
    const Map<String, String> remap = CopyChoreAgentRemap();
    CreateChoreInstance(node.mhChore, TruncatePriority(node.mPriority), &remap);
    return true;
}

bool DlgNodeInstanceExchange::PlayGeneratedChore(DlgNodeExchange& node) {
    std::vector<int32_t> lines;
    if (node.GetEntryIDs(DlgNodeExchange::Entry::eLine, lines) == 0)
        return false;
    MetaClassDescription* const choreType = ::GetMetaClassDescription<Chore>();
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    auto* const chore = static_cast<Chore*>(choreType->New());
    if (!chore)
        return false;
    // No resources: the chore's length is computed from none.
    chore->SetLength(-1.0f);
    // The registry names the chore itself and never deletes it: the
    // controller owns it (its object data), so it goes with the controller
    // whether or not the instance is still there to release it. Its chore
    // instance, made after it, goes first and lets go of the record.
    Handle<Chore> handle;
    if (registry)
        registry->AddCachedObject(handle, Symbol(), chore, choreType, false);
    // The chore still belongs to this method here. The record's pointer is cleared before the
    // delete so that the handle is not left naming a freed chore, and only when the record does
    // name this chore. Without a registry the handle stays empty and this path is taken too.
    if (handle.Get() != chore || !CreateController()) {
        if (HandleObjectInfo* const info = handle.GetHandleObjectInfo(); info && info->GetObject() == chore)
            info->SetHandleObjectPointer(nullptr);
        choreType->Delete(chore);
        return false;
    }
    mpController->AddFlags(kFlagPlaysGeneratedChore);
    // From here the controller owns the chore, so no path below may delete it. The chore instance
    // is made after this, which the release order described above depends on.
    mpController->GetObjData().AddObjData(chore, Symbol(kGeneratedChoreName), choreType);
    CreateChoreInstance(handle, kGeneratedChorePriority, nullptr);
    return true;
}

void DlgNodeInstanceExchange::ReleasePlayback() {
    // Set before the base call, which drops mpController. A controller still fading out after an
    // early finish is unfinished too and gets the flag.
    if (mpController && !(mpController->GetFlags() & PlaybackController::kFlagFinished))
        mpController->AddFlags(kFlagStoppedUnfinished);
    DlgNodeInstanceChorePlayer::ReleasePlayback();
}

// ---- Text ------------------------------------------------------------------------------

DlgNodeInstanceText::DlgNodeInstanceText(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                         const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dialog, node) {}

DlgNodeInstanceText::~DlgNodeInstanceText() = default;

void DlgNodeInstanceText::Accept(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor)
        visitor->VisitText(Self());
}

int32_t DlgNodeInstanceText::Update() {
    NotifyVisitorsOnce();
    const int32_t runMode = GetRunMode();
    // The state test keeps a second Update from counting the node again; a plain walk is not
    // counted at all.
    if (mState == eStateNotStarted && (runMode == eRunModeExecute || runMode == eRunModeWalkCounting))
        CountExecution();
    mState = eStateFinished;
    return mState;
}
