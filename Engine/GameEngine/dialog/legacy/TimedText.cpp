#include "GameEngine/dialog/legacy/TimedText.h"

#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/DialogRunTag.h"
#include "GameEngine/language/LanguageLineSupport.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>

namespace {

uint32_t sTimedTextFlags = 0;

// Chore mode has no chore maker for exchanges yet, so no chore loads.
Ptr<PlaybackController> PlayExchangeChore(const DialogExchange*) { return nullptr; }

} // namespace

uint32_t TimedText::GetFlags() { return sTimedTextFlags; }
void TimedText::SetFlags(uint32_t flags) { sTimedTextFlags = flags; }
void TimedText::Shutdown() { sTimedTextFlags = 0; }

float TimedText::LineSeconds(const LanguageResource& line) {
    const float voice = line.GetVoiceLength();
    if (voice > 0.0f)
        return voice;
    return LanguageLine::TextDuration(StripBracketedText(line.GetText()).size());
}

TimedText::TimedText(int32_t dialogInstanceID, const DialogExchange* exchange) : mDialogInstanceID(dialogInstanceID) {
    if (sTimedTextFlags & kFlag_CreateChores) {
        mbChoreMode = true;
        mpChoreController = PlayExchangeChore(exchange);
        if (mpChoreController)
            mpChoreController->AddStopCallback(this);
        else
            mbAdvanceDue = true;   // nothing plays: the first update ends the exchange
        return;
    }
    mpController = PlaybackController::Create();
    if (mpController) {
        mpController->SetTime(0.0f);
        mpController->SetContribution(1.0f);
        mpController->AddStopCallback(this);
        if (DialogRunTag* const tag =
                mpController->GetObjData().GetOrCreateObjData<DialogRunTag>(DialogRunTag::GetObjDataName()))
            tag->mID = dialogInstanceID;
    }
    mpSubtitle = new Subtitle();
    const int32_t count = exchange ? exchange->GetNumLines() : 0;
    for (int32_t n = 0; n < count; ++n) {
        const Ptr<DialogLine> line = exchange->GetLineAt(n);
        LanguageResource* const resource = line ? line->mLangResProxy.FindResource() : nullptr;
        const int32_t index = int32_t(mLines.size());
        mLines.emplace_back(resource);
        if (resource && !StripBracketedText(resource->GetText()).empty()) {
            mLastTextLine = index;
            if (mFirstTextLine < 0)
                mFirstTextLine = index;
        }
    }
    mNumLines = int32_t(mLines.size());
    mbAdvanceDue = true;
}

TimedText::~TimedText() {
    if (mpController)
        mpController->RemoveStopCallback(this);
    delete mpSubtitle;
    if (mpChoreController)
        mpChoreController->RemoveStopCallback(this);
}

void TimedText::OnPlaybackStopped(PlaybackController*) { mbAdvanceDue = true; }

void TimedText::EndExchange() {
    if (DialogInstance* const run = DialogManager::FindInstance(mDialogInstanceID))
        run->EndActiveExchange();
    mbFinished = true;
}

void TimedText::Update() {
    if (!mbAdvanceDue || mbFinished)
        return;
    mbAdvanceDue = false;
    if (mbChoreMode) {
        EndExchange();
        return;
    }
    delete mpSubtitle;
    mpSubtitle = new Subtitle();
    if (mpController) {
        mpController->Stop();
        mpController->SetTime(0.0f);
        mbAdvanceDue = false;   // our own stop is not a line's end
    }
    const int32_t index = mNumLines - int32_t(mLines.size() - mNextLine);
    if (index == mFirstTextLine)
        mpSubtitle->mSubtitleFlags |= Subtitle::eSubtitleFlag_BeginSequence;
    if (index == mLastTextLine)
        mpSubtitle->mSubtitleFlags |= Subtitle::eSubtitleFlag_EndSequence;
    while (mNextLine < mLines.size() && !mLines[mNextLine])
        ++mNextLine;
    if (mNextLine >= mLines.size() || !mpController) {
        EndExchange();
        return;
    }
    const Ptr<LanguageResource> line = mLines[mNextLine];
    mLines[mNextLine] = nullptr;
    ++mNextLine;
    mpSubtitle->mAgentName = line->GetPrefix();
    mpController->SetLength(LineSeconds(*line));
    Handle<LanguageResource> shown;
    if (HandleObjectInfoRegistry::Get())
        shown = Handle<LanguageResource>(line->GetResName());
    mpSubtitle->DisplayLanguageResource(mpController, shown);
    mpController->Play();
}

void TimedText::Stop() {
    if (mpSubtitle)
        mpSubtitle->RequestAdvanceToEnd();
    if (mpChoreController)
        mpChoreController->StopAndFinish();
    for (size_t n = mNextLine; n < mLines.size(); ++n)
        mLines[n] = nullptr;
    mNextLine = mLines.size();
}
