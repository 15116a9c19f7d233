// The event banks each owner holds: the requests of a frame gathered by
// owner, reconciled once per update against what the audio side was told,
// and the banks the bank maps load for every scene.

#include "GameEngine/audio/SoundSystem.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using OwnerBankMap = SoundSystem::Implementation::OwnerBankMap;
using BankSet = std::set<Symbol>;

// The bank maps name their banks without an extension. UpdateEventBankMaps appends this one, so an
// entry "Rain" is looked up as "Rain.bank".
constexpr const char* kBankExtension = ".bank";
// The scan of the bank maps does not queue these for loading, but a map that names one still
// counts it as mentioned, so one held globally is not dropped.
constexpr const char* kMasterBanks[] = {"Master Bank.bank", "Master Bank.strings.bank"};

// Asked for before any sound system existed; the first one takes it.
bool gbRescanPending = false;

// std::set_difference needs both ranges in the same order, which the sets give. {A, B, C} minus
// {B, D} is {A, C}. The result is a new set, so a caller may assign it over either input.
BankSet Minus(const BankSet& from, const BankSet& taken) {
    BankSet left;
    std::set_difference(from.begin(), from.end(), taken.begin(), taken.end(), std::inserter(left, left.end()));
    return left;
}

bool IsMasterBank(Symbol bank) {
    return std::any_of(std::begin(kMasterBanks), std::end(kMasterBanks),
                       [bank](const char* name) { return bank == Symbol(name); });
}

// The owner travels in mBankName and the bank itself in mKey. False means the record did not fit
// and the request must be kept. The record is only appended here; FlushEventBankRequests publishes
// the whole batch.
bool PostBank(AudioCommandQueue& queue, Symbol kind, Symbol bank, Symbol location, Symbol owner) {
    AudioThreadMessages::EventBankPayload payload;
    payload.mKey = bank;
    payload.mKey2 = location;
    payload.mBankName = owner;
    return queue.AppendRecord(kind, payload);
}

// Load and unload of one bank for one owner cancel, whatever their order.
void CancelOpposites(OwnerBankMap& loads, OwnerBankMap& unloads) {
    // Loads {A, B} and unloads {B, C} of one owner become loads {A} and unloads {C}. B stays as it
    // was, held or not.
    for (auto load = loads.begin(); load != loads.end();) {
        const auto unload = unloads.find(load->first);
        if (unload == unloads.end()) {
            ++load;
            continue;
        }
        // Kept aside until the unloads have been reduced by the full load set. Were the loads
        // overwritten first, B would already be gone from them and would survive as an unload.
        BankSet keptLoads = Minus(load->second, unload->second);
        unload->second = Minus(unload->second, load->second);
        load->second = std::move(keptLoads);
        if (unload->second.empty())
            unloads.erase(unload);
        // Erasing returns the following entry, so the walk moves on by exactly one owner in either
        // case.
        load = load->second.empty() ? loads.erase(load) : std::next(load);
    }
}

// Drops the emptied owners of a request table.
void EraseEmpty(OwnerBankMap& table) {
    std::erase_if(table, [](const OwnerBankMap::value_type& entry) { return entry.second.empty(); });
}

} // namespace

// An empty symbol means that no mounted location holds the bank, and callers test for that.
Symbol SoundSystem::Implementation::FindBankLocation(Symbol bank) {
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, bank);
    return location ? location->GetName() : Symbol();
}

// The insert lets each bank be reported once, however often it is refused. With no name given, as
// from OnBankLoadFailed, the name comes from the location that holds the bank, or else from the
// symbol's description.
void SoundSystem::Implementation::RefuseBank(Symbol bank, const String& name, const char* reason) {
    if (!mRefusedBanks.insert(bank).second)
        return;
    String text = name;
    if (text.empty()) {
        Ptr<ResourceConcreteLocation> location;
        FindResourceLocation(location, bank);
        if (location)
            location->GetResourceName(text, bank);
    }
    if (text.empty())
        text = SymbolTexts::Describe(bank);
    ConsolePrintf("Sound bank \"%s\" is refused: %s\n", text.c_str(), reason);
}

// A bank refused earlier is turned away before any lookup. When the location cannot give the
// resource's info, the size is unknown and the bank passes.
bool SoundSystem::Implementation::CheckBankLoadable(Symbol bank, const String& name) {
    if (IsBankRefused(bank))
        return false;
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, bank);
    ConcreteResourceInfo info;
    if (!location)
        RefuseBank(bank, name, "no resource location holds it");
    else if (location->GetResourceInfo(bank, &info) && info.mSize == 0)
        RefuseBank(bank, name, "the file is empty");
    // RefuseBank records its verdict in the refused set, so asking the set again covers both
    // branches above.
    return !IsBankRefused(bank);
}

void SoundSystem::Implementation::UpdateEventBankMaps() {
    if (!mbRescanEventBankMaps)
        return;
    ResourceNameSet names;
    const String pattern(SoundEventBankMap::kPattern);
    GetAllResourceNames(names, &pattern);
    // Lowered before the maps are fetched, so a request raised while they load stays up for the
    // next call.
    mbRescanEventBankMaps = false;
    mEventBankMapNames.clear();
    for (const String& name : names)
        mEventBankMapNames.insert(Symbol(name.c_str()));

    const Symbol global(kGlobalBankOwner);
    const BankSet& loaded = mLoadedEventBanks[global];
    BankSet& toLoad = mEventBanksToLoad[global];
    // Gathers what the global maps name, whether loaded or not. Whatever the global owner holds
    // beyond this set is unloaded at the end.
    BankSet mentioned;
    for (const Symbol mapName : mEventBankMapNames) {
        const Handle<SoundEventBankMap> handle(mapName);
        const SoundEventBankMap* const map = handle.Get();
        // A map without the global flag adds nothing to the mentioned set, so a globally held bank
        // that only such a map names is dropped.
        if (!map || !map->mbLoadAllBanksGlobally)
            continue;
        for (const auto& [key, banks] : map->mBankMap) {
            for (int32_t i = 0; i < banks.GetSize(); ++i) {
                const Symbol bank(String(banks[i] + kBankExtension).c_str());
                mentioned.insert(bank);
                if (!IsMasterBank(bank) && loaded.count(bank) == 0) {
                    toLoad.insert(bank);
                    mbEventBanksSettled = false;
                }
            }
        }
    }
    // The lookup above created the entry even when nothing was added. Left empty, it would defeat
    // the early return of FlushEventBankRequests.
    if (toLoad.empty())
        mEventBanksToLoad.erase(global);
    // With {A, B} loaded and the maps now naming {B, C}, C was queued for loading above and A is
    // queued for unloading here. The loaded set itself changes only when the flush sends the
    // messages.
    BankSet dropped = Minus(loaded, mentioned);
    if (!dropped.empty())
        mEventBanksToUnload[global].merge(dropped);
}

// Works in four steps: cancel opposites, append messages, publish, then book what went out. The
// sent tables keep the booking apart from the walks, so the request tables are not changed while
// they are iterated.
void SoundSystem::Implementation::FlushEventBankRequests(AudioThreadContext& context) {
    if (mEventBanksToLoad.empty() && mEventBanksToUnload.empty())
        return;
    AudioCommandQueue& queue = context.GetImmediateQueue();
    CancelOpposites(mEventBanksToLoad, mEventBanksToUnload);

    // Once a message does not fit, none after it is tried: what is left
    // waits, in order, for the next flush.
    bool bRoom = true;
    OwnerBankMap sentLoads;
    for (auto& [owner, banks] : mEventBanksToLoad) {
        const auto held = mLoadedEventBanks.find(owner);
        BankSet& sent = sentLoads[owner];
        for (const Symbol bank : banks) {
            // The owner holds it already, so the request is met without a message.
            if (held != mLoadedEventBanks.end() && held->second.count(bank) != 0) {
                sent.insert(bank);
                continue;
            }
            // A bank without a location gets no message, yet it counts as sent: it joins the
            // owner's held set and does not keep the banks unsettled.
            const Symbol location = FindBankLocation(bank);
            if (!location.IsEmpty()) {
                bRoom = bRoom && PostBank(queue, SoundKeys::kLoadEventBank, bank, location, owner);
                // The walk goes on instead of breaking off, since later banks that need no message
                // can still be struck from the requests.
                if (!bRoom)
                    continue;
            }
            sent.insert(bank);
        }
    }

    OwnerBankMap sentUnloads;
    for (auto& [owner, banks] : mEventBanksToUnload) {
        const auto held = mLoadedEventBanks.find(owner);
        // An owner giving up exactly what it holds is told in one message with an empty bank and
        // location. Holding {A, B} and unloading both takes one record; unloading only A takes a
        // record that names A.
        if (held != mLoadedEventBanks.end() && held->second == banks) {
            bRoom = bRoom && PostBank(queue, SoundKeys::kUnloadEventBank, Symbol(), Symbol(), owner);
            if (bRoom)
                sentUnloads[owner] = banks;
            continue;
        }
        BankSet& sent = sentUnloads[owner];
        for (const Symbol bank : banks) {
            bRoom = bRoom && PostBank(queue, SoundKeys::kUnloadEventBank, bank, FindBankLocation(bank), owner);
            if (bRoom)
                sent.insert(bank);
        }
    }

    // The thread is woken only when Publish reports success.
    if (!queue.GetWriteBuffer().IsEmpty() && queue.Publish())
        context.Wake();

    // After the cancelling, no bank is in both tables for one owner, so booking the loads before
    // the unloads cannot undo either.
    for (auto& [owner, banks] : sentLoads) {
        mLoadedEventBanks[owner].insert(banks.begin(), banks.end());
        mEventBanksToLoad[owner] = Minus(mEventBanksToLoad[owner], banks);
    }
    for (auto& [owner, banks] : sentUnloads) {
        BankSet& held = mLoadedEventBanks[owner];
        held = Minus(held, banks);
        mEventBanksToUnload[owner] = Minus(mEventBanksToUnload[owner], banks);
    }
    // The settled test below asks whether the table is empty, so owners with nothing left have to
    // go first.
    EraseEmpty(mEventBanksToLoad);
    EraseEmpty(mEventBanksToUnload);
    // Settled only once every load asked for has gone out.
    if (mEventBanksToLoad.empty())
        mbEventBanksSettled = true;
}

// Only notes the request; true means it was accepted, not that the bank is loaded.
// FlushEventBankRequests sends it later, and until then the banks count as unsettled.
bool SoundSystem::LoadEventBank(Symbol bank, Symbol owner) {
    if (bank.IsEmpty())
        return false;
    mpImplementation->GetEventBanksToLoad()[owner].insert(bank);
    mpImplementation->SetEventBanksSettled(false);
    return true;
}

// Leaves the settled flag alone, because only loads are waited for.
bool SoundSystem::UnloadEventBank(Symbol bank, Symbol owner) {
    if (bank.IsEmpty())
        return false;
    mpImplementation->GetEventBanksToUnload()[owner].insert(bank);
    return true;
}

void SoundSystem::UnloadAllEventBanks(Symbol owner) {
    // The owner's dialog banks go their own way: the audio side holds them
    // apart from the event banks, with their wave maps on this side.
    if (const auto dialog = mDialogWaveMaps.find(owner); dialog != mDialogWaveMaps.end()) {
        // The names are copied first because each unload erases from the map being read, and
        // erases the owner's entry with its last bank.
        std::vector<Symbol> banks;
        for (const auto& [bank, map] : dialog->second)
            banks.push_back(bank);
        for (const Symbol bank : banks)
            UnloadDialogSoundBank(owner, bank);
    }
    // Dialog banks are booked in this same table, and the unloads above strike them from it. Read
    // any earlier, it would also send them off as event banks.
    const OwnerBankMap& loaded = mpImplementation->GetLoadedEventBanks();
    if (const auto held = loaded.find(owner); held != loaded.end())
        mpImplementation->GetEventBanksToUnload()[owner].insert(held->second.begin(), held->second.end());
}

// Without studio banks there is nothing to wait for, so the answer is true whatever is still
// requested.
bool SoundSystem::AreEventBanksSettled() const {
    return !mpImplementation->AreStudioBanksLoaded() || mpImplementation->AreEventBanksSettled();
}

void SoundSystem::RescanEventBankMaps() {
    if (SoundSystem* const sound = Get())
        sound->mpImplementation->RequestEventBankMapScan();
    else
        gbRescanPending = true;
}

void SoundSystem::TakePendingEventBankMapScan() {
    // A starting system has read no map yet: the locations mounted before
    // it are news to it, whether or not their change was heard.
    mpImplementation->RequestEventBankMapScan();
    gbRescanPending = false;
}
