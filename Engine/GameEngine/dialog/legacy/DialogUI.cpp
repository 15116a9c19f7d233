#include "GameEngine/dialog/legacy/DialogUI.h"

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <algorithm>
#include <vector>

namespace {

// The list owns its timed texts, oldest first.
std::vector<TimedText*>& TimedTexts() {
    static std::vector<TimedText*> sTexts;
    return sTexts;
}

class DialogUIUpdater final : public Periodic {
public:
    void Update() override { DialogUI::DeleteFinishedTimedTexts(); }
};

DialogUIUpdater* sUpdater = nullptr;

void EnsureUpdater() {
    if (!sUpdater)
        sUpdater = new DialogUIUpdater;
}

} // namespace

void DialogUI::Shutdown() {
    Reset();
    delete sUpdater;
    sUpdater = nullptr;
}

void DialogUI::Reset() {
    ClearTimedTexts();
    GetExchangeEndCallbacks().Clear();
    GetDialogBeginCallbacks().Clear();
    GetDialogEndCallbacks().Clear();
}

CallbackList& DialogUI::GetExchangeEndCallbacks() {
    static CallbackList sExchangeEnd;
    return sExchangeEnd;
}

void DialogUI::RunExchangeEndCallbacks(int32_t dialogInstanceID) {
    GetExchangeEndCallbacks().Call(&dialogInstanceID, GetMetaClassDescription<int32_t>());
}

CallbackList& DialogUI::GetDialogBeginCallbacks() {
    static CallbackList sBegin;
    return sBegin;
}

CallbackList& DialogUI::GetDialogEndCallbacks() {
    static CallbackList sEnd;
    return sEnd;
}

void DialogUI::RunDialogBeginCallbacks(int32_t dialogInstanceID) {
    GetDialogBeginCallbacks().Call(&dialogInstanceID, GetMetaClassDescription<int32_t>());
}

void DialogUI::RunDialogEndCallbacks(int32_t dialogInstanceID) {
    GetDialogEndCallbacks().Call(&dialogInstanceID, GetMetaClassDescription<int32_t>());
}

TimedText* DialogUI::AddTimedText(int32_t dialogInstanceID, const DialogExchange* exchange) {
    EnsureUpdater();
    auto* const text = new TimedText(dialogInstanceID, exchange);
    if (text)
        TimedTexts().push_back(text);
    return text;
}

TimedText* DialogUI::FindTimedText(int32_t dialogInstanceID) {
    for (TimedText* const text : TimedTexts())
        if (text->GetDialogInstanceID() == dialogInstanceID)
            return text;
    return nullptr;
}

int32_t DialogUI::GetNumTimedTexts() { return int32_t(TimedTexts().size()); }

void DialogUI::StopTimedTexts(int32_t dialogInstanceID) {
    for (TimedText* const text : TimedTexts())
        if (text->GetDialogInstanceID() == dialogInstanceID)
            text->Stop();
}

void DialogUI::ClearTimedTexts() {
    std::vector<TimedText*>& texts = TimedTexts();
    while (!texts.empty()) {
        TimedText* const text = texts.front();
        texts.erase(texts.begin());
        delete text;
    }
}

void DialogUI::DeleteFinishedTimedTexts() {
    std::vector<TimedText*>& texts = TimedTexts();
    std::vector<TimedText*> finished;
    auto kept = std::stable_partition(texts.begin(), texts.end(), [](TimedText* text) { return !text->IsFinished(); });
    finished.assign(kept, texts.end());
    texts.erase(kept, texts.end());
    for (TimedText* const text : finished)
        delete text;
}
