// The dialog sound banks each owner holds, with the wave maps that give
// their lines' lengths. The maps change only while the audio thread is
// parked; the bank itself is loaded and let go of by the audio side, told
// through the frame queue.

#include "GameEngine/audio/SoundSystem.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/handles/HandleBase.h"

#include <memory>

namespace {

constexpr const char* kWaveMapSuffix = "wavemap";

// The map another owner holds for the bank, visited in owner order.
std::shared_ptr<const SoundBankWaveMap> FindSharedWaveMap(const SoundEventHelpers::DialogWaveMaps& maps,
                                                          Symbol bank) {
    for (const auto& [owner, banks] : maps)
        if (const auto found = banks.find(bank); found != banks.end() && found->second)
            return found->second;
    return nullptr;
}

bool AnyOwnerHolds(const SoundEventHelpers::DialogWaveMaps& maps, Symbol bank) {
    for (const auto& [owner, banks] : maps)
        if (banks.count(bank) != 0)
            return true;
    return false;
}

} // namespace

bool SoundSystem::LoadDialogSoundBank(Symbol owner, Symbol bank) {
    if (!CanPostToAudioSide() || bank.IsEmpty())
        return false;
    const Symbol location = SoundSystem::Implementation::FindBankLocation(bank);
    if (location.IsEmpty())
        return false;
    mpImplementation->GetLoadedEventBanks()[owner].insert(bank);

    // Only this thread writes the registry, so it may be read here; the
    // audio thread reads it, so it is written while that thread is parked.
    if (const auto held = mDialogWaveMaps.find(owner); held != mDialogWaveMaps.end() && held->second.count(bank))
        return true;
    std::shared_ptr<const SoundBankWaveMap> waves = FindSharedWaveMap(mDialogWaveMaps, bank);
    if (!waves) {
        const Handle<SoundBankWaveMap> handle(Symbol::Concat(bank, kWaveMapSuffix));
        const SoundBankWaveMap* const loaded = handle.Get();
        if (!loaded)
            return false;
        waves = std::make_shared<const SoundBankWaveMap>(*loaded);
    }
    if (!Synchronize([&] { mDialogWaveMaps[owner][bank] = waves; }))
        return false;

    mpImplementation->SetEventBanksSettled(false);
    PostDialogBank(true, bank, location);
    return true;
}

bool SoundSystem::UnloadDialogSoundBank(Symbol owner, Symbol bank) {
    if (!CanPostToAudioSide())
        return false;
    const auto held = mDialogWaveMaps.find(owner);
    if (held == mDialogWaveMaps.end() || held->second.count(bank) == 0)
        return false;

    Implementation::OwnerBankMap& loaded = mpImplementation->GetLoadedEventBanks();
    if (const auto banks = loaded.find(owner); banks != loaded.end()) {
        banks->second.erase(bank);
        if (banks->second.empty())
            loaded.erase(banks);
    }
    if (!Synchronize([&] {
            held->second.erase(bank);
            if (held->second.empty())
                mDialogWaveMaps.erase(held);
        }))
        return false;

    // The audio side holds a dialog bank once for every owner: it lets go
    // when the last owner does. A bank whose location has gone is let go
    // of by its name.
    if (!AnyOwnerHolds(mDialogWaveMaps, bank))
        PostDialogBank(false, bank, SoundSystem::Implementation::FindBankLocation(bank));
    return true;
}

bool SoundSystem::PostDialogBank(bool bLoad, Symbol bank, Symbol location) {
    std::vector<Implementation::DialogBankMessage>& unsent = mpImplementation->GetUnsentDialogBanks();
    unsent.push_back({bLoad, bank, location});
    SendUnsentDialogBanks();
    return unsent.empty();
}

void SoundSystem::SendUnsentDialogBanks() {
    std::vector<Implementation::DialogBankMessage>& unsent = mpImplementation->GetUnsentDialogBanks();
    AudioCommandQueue& queue = mpAudioThread->GetFrameQueue();
    size_t sent = 0;
    for (; sent < unsent.size(); ++sent) {
        AudioThreadMessages::DialogBankPayload payload;
        payload.mKey = unsent[sent].mBank;
        payload.mKey2 = unsent[sent].mLocation;
        const Symbol kind = unsent[sent].mbLoad ? SoundKeys::kLoadDialogSoundBank : SoundKeys::kUnloadDialogSoundBank;
        if (!queue.AppendRecord(kind, payload))
            break;
    }
    unsent.erase(unsent.begin(), unsent.begin() + std::ptrdiff_t(sent));
}
