/*
 * Runs the conditions of a dialog: each instance follows one condition and answers, when polled,
 * whether it holds now. A set instance makes and activates one instance per condition, and passes
 * when all of them do. Time instances add up scaled time as they are evaluated, so they rely on
 * being polled. Input instances share a registry keyed by their unique id, through which a
 * script's selection reaches them without a pointer to the instance.
 */
#include "GameEngine/dialog/DlgConditionInstance.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgConditionSet.h"
#include "GameEngine/scene/Scene.h"

namespace {

// What a time that never passes reports.
constexpr float kIndefiniteRemaining = 10000.0f;
// Negative, so a caller can tell an endless time from a real length.
constexpr float kIndefiniteTotal = -1.0f;

// Input ids and whether a script selected them, for every live input
// instance.
struct InputRegistry {
    // One generator serves all input instances, which keeps their ids distinct as keys of the map.
    UID::Generator mGenerator;
    Map<int32_t, bool> mSelected;
};

// Never destroyed: input instances may outlive the statics at exit.
InputRegistry& GetInputRegistry() {
    static InputRegistry* const registry = new InputRegistry();
    return *registry;
}

} // namespace

// ---- Condition instances ------------------------------------------------------------------

DlgConditionInstance::DlgConditionInstance(DlgCondition* condition) : mpCondition(condition) {}

DlgConditionInstance::~DlgConditionInstance() = default;

bool DlgConditionInstanceRule::Evaluate(DlgContext*) {
    // The cast gives null when the condition is gone or is of another kind, and the answer is then
    // false. The active and paused flags play no part for a rule.
    auto* const condition = dynamic_cast<DlgConditionRule*>(mpCondition.Get());
    return condition && condition->mRule.TestConditions();
}

// The kind is tested once, here, while the condition is known to the caller. The instance starts
// inactive, so no time counts until SetActive(true).
DlgConditionInstanceTime::DlgConditionInstanceTime(DlgCondition* condition)
    : DlgConditionInstance(condition), mbTimeKind(dynamic_cast<DlgConditionTime*>(condition) != nullptr) {
    mbActive = false;
    mLapTimer.Start();
}

const DlgConditionTime* DlgConditionInstanceTime::GetTimeCondition() const {
    // The static_cast relies on the test made in the constructor. The pointer itself is fetched
    // anew each time, so a condition that has gone gives null.
    return mbTimeKind ? static_cast<const DlgConditionTime*>(mpCondition.Get()) : nullptr;
}

// Not a plain query: each call adds the time since the last lap to mElapsed. With mSeconds 1.0 and
// laps of 0.6 at scale 1, the first call gives false at 0.6 and the second true at 1.2.
bool DlgConditionInstanceTime::Evaluate(DlgContext*) {
    if (!mbActive || mbPaused)
        return false;
    const DlgConditionTime* const condition = GetTimeCondition();
    if (!condition || condition->mDurationClass == DlgConditionTime::eIndefinitely)
        return false;
    float step = float(mLapTimer.Lap()) * FrameTimer::GetTimeScale();
    // The scene's scale multiplies the global one: a lap of 0.6 under a scene scale of 0.5 adds
    // 0.3. Without a top scene the global scale stands alone.
    if (const Ptr<Scene> top = Scene::GetTopScene())
        step *= top->GetTimeScale();
    mElapsed += step;
    return condition->mSeconds <= mElapsed;
}

// Activating restarts the count from zero, even if the instance was already active. Deactivating
// keeps mElapsed, and neither clears a pause.
void DlgConditionInstanceTime::SetActive(bool bActive) {
    mbActive = bActive;
    if (!bActive)
        return;
    mLapTimer.Start();
    mElapsed = 0.0f;
}

void DlgConditionInstanceTime::Pause() {
    // Counts the time up to this moment. It must come before the flag is set, because a paused
    // Evaluate returns before it takes a lap.
    Evaluate(nullptr);
    mbPaused = true;
}

void DlgConditionInstanceTime::Resume() {
    if (!mbPaused)
        return;
    mbPaused = false;
    // Restarts the lap so the time spent paused is not added by the next Evaluate; mElapsed keeps
    // what was counted before.
    mLapTimer.Start();
}

float DlgConditionInstanceTime::GetTimeRemaining() const {
    const DlgConditionTime* const condition = GetTimeCondition();
    if (!condition || condition->mDurationClass == DlgConditionTime::eIndefinitely)
        return kIndefiniteRemaining;
    // As fresh as the last Evaluate, and not clamped: 1.0 seconds with 1.2 elapsed gives about
    // -0.2.
    return condition->mSeconds - mElapsed;
}

float DlgConditionInstanceTime::GetTimeTotal() const {
    const DlgConditionTime* const condition = GetTimeCondition();
    if (!condition || condition->mDurationClass == DlgConditionTime::eIndefinitely)
        return kIndefiniteTotal;
    return condition->mSeconds;
}

DlgConditionInstanceInput::DlgConditionInstanceInput(DlgCondition* condition) : DlgConditionInstance(condition) {
    InputRegistry& registry = GetInputRegistry();
    CreateWithGenerator(registry.mGenerator);
    // The id must exist before it can be the key. This entry is also what lets SetInputSelected
    // take effect, since that function adds none.
    registry.mSelected[miUniqueID] = false;
}

DlgConditionInstanceInput::~DlgConditionInstanceInput() { GetInputRegistry().mSelected.erase(miUniqueID); }

// Reading the selection does not clear it, so the input keeps passing until it is deselected or
// made inactive.
bool DlgConditionInstanceInput::Evaluate(DlgContext*) { return mbActive && IsInputSelected(miUniqueID); }

void DlgConditionInstanceInput::SetInputSelected(int32_t inputID, bool bSelected) {
    Map<int32_t, bool>& selected = GetInputRegistry().mSelected;
    const auto found = selected.find(inputID);
    // An id without a live instance is ignored; inserting it would leave an entry that no
    // destructor erases.
    if (found != selected.end())
        found->second = bSelected;
}

bool DlgConditionInstanceInput::IsInputSelected(int32_t inputID) {
    const Map<int32_t, bool>& selected = GetInputRegistry().mSelected;
    const auto found = selected.find(inputID);
    return found != selected.end() && found->second;
}

// ---- Condition-set instances --------------------------------------------------------------

DlgConditionSetInstance::DlgConditionSetInstance(const DlgConditionSet* conditions) {
    // A null set leaves the list empty, and an empty list passes in Evaluate.
    if (!conditions)
        return;
    const int32_t count = conditions->GetNumConditions();
    mInstances.reserve(size_t(count));
    for (int32_t index = 0; index < count; ++index) {
        DlgCondition* const condition = conditions->GetCondition(index);
        if (!condition)
            continue;
        std::unique_ptr<DlgConditionInstance> instance = condition->CreateInstance();
        if (!instance)
            continue;
        // Time conditions start counting here, when the set instance is made, not at the first
        // Evaluate.
        instance->SetActive(true);
        mInstances.push_back(std::move(instance));
    }
}

DlgConditionSetInstance::~DlgConditionSetInstance() = default;

// Stops at the first failure, so instances after it are not polled in that call. A time behind a
// failing rule adds the whole gap at its next lap, scaled by the scales in force then.
bool DlgConditionSetInstance::Evaluate(DlgContext* context) {
    for (const std::unique_ptr<DlgConditionInstance>& instance : mInstances)
        if (!instance->Evaluate(context))
            return false;
    return true;
}

void DlgConditionSetInstance::PauseAll() {
    for (const std::unique_ptr<DlgConditionInstance>& instance : mInstances)
        instance->Pause();
}

void DlgConditionSetInstance::ResumeAll() {
    for (const std::unique_ptr<DlgConditionInstance>& instance : mInstances)
        instance->Resume();
}

template <class T>
T* DlgConditionSetInstance::FindLast() const {
    // Walks backwards, so with several conditions of one kind the last in the set answers for them
    // all.
    for (auto it = mInstances.rbegin(); it != mInstances.rend(); ++it)
        if (T* const found = dynamic_cast<T*>(it->get()))
            return found;
    return nullptr;
}

bool DlgConditionSetInstance::GetInputConditionID(int32_t& id) const {
    const DlgConditionInstanceInput* const input = FindLast<DlgConditionInstanceInput>();
    // The id is written in both cases, becoming UID::InvalidID when the set has no input
    // condition.
    id = input ? input->miUniqueID : UID::InvalidID;
    return input != nullptr;
}

bool DlgConditionSetInstance::GetTimeCondition(int32_t& id, float& remaining, float& total) const {
    const DlgConditionInstanceTime* const time = FindLast<DlgConditionInstanceTime>();
    // Unlike GetInputConditionID, this leaves the outputs untouched on failure, so the caller must
    // test the result before using them.
    if (!time)
        return false;
    id = time->miUniqueID;
    remaining = time->GetTimeRemaining();
    total = time->GetTimeTotal();
    return true;
}
