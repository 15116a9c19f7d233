/*
 * Lets property keys drive the levels of the sound buses. CreateBuses goes through the buses and
 * has Bind settle each key's starting value, then hang a callback on the key that runs
 * BusKeyDriver::Apply. The drivers and the list of bound sets are shared state that lasts the
 * whole run: RemoveBusCallbacks walks the listed sets and takes off the callbacks of every driver.
 * ResetBusParameters writes start levels to both the records and the keys.
 */
#include "GameEngine/audio/SoundBusKeyBindings.h"

#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace SoundBusKeyBindings {

namespace {

// Part of each driver's map key, so every level of a bus gets a driver of its own.
enum class BusLevel { Volume, ReverbWetLevel, LowPassCutoff, HighPassCutoff };

using BusRecord = SoundSystem::BusRecord;

void SetLevel(BusRecord& record, BusLevel level, float value) {
    switch (level) {
    case BusLevel::Volume: record.SetVolumeScale(value); break;
    case BusLevel::ReverbWetLevel: record.SetReverbScale(value); break;
    case BusLevel::LowPassCutoff: record.SetLowPassAmount(value); break;
    case BusLevel::HighPassCutoff: record.SetHighPassAmount(value); break;
    }
}

// The callback target of one level of one bus.
class BusKeyDriver {
public:
    BusKeyDriver(Symbol bus, BusLevel level) : mBus(bus), mLevel(level) {}

    // A stored record pointer could be left dangling; the lookup by key drops the value when the
    // system or the bus is gone.
    void Apply(float value) {
        SoundSystem* const system = SoundSystem::Get();
        if (BusRecord* const record = system ? system->FindBusRecord(mBus) : nullptr)
            SetLevel(*record, mLevel, value);
    }

private:
    Symbol mBus;
    BusLevel mLevel;
};

// One driver per bus and level for the whole run: a set that outlives the
// sound system may still hold a callback to one, so they never move or go.
std::map<std::pair<Symbol, BusLevel>, BusKeyDriver>& Drivers() {
    static std::map<std::pair<Symbol, BusLevel>, BusKeyDriver> drivers;
    return drivers;
}

// Gives back the existing driver or makes it once. Bind's duplicate check needs the same address
// each time, and map nodes keep theirs when others are inserted.
BusKeyDriver& DriverFor(const BusRecord& record, BusLevel level) {
    return Drivers().try_emplace({record.mKey, level}, record.mKey, level).first->second;
}

// The sets given callbacks, by their own handles: a record outlives its
// set and then holds no object.
std::vector<HandleBase>& BoundSets() {
    static std::vector<HandleBase> sets;
    return sets;
}

void RememberSet(PropertySet& properties) {
    std::vector<HandleBase>& sets = BoundSets();
    // Dead sets are swept out first, so the list does not grow with every set ever bound.
    std::erase_if(sets, [](const HandleBase& set) {
        const HandleObjectInfo* const info = set.GetHandleObjectInfo();
        return !info || !info->GetObject();
    });
    const HandleBase handle = properties.GetHandle();
    const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // Two handles count as the same set when they share an info record, so a set with several
    // bound keys is listed once.
    if (info && std::none_of(sets.begin(), sets.end(),
                             [info](const HandleBase& set) { return set.GetHandleObjectInfo() == info; }))
        sets.push_back(handle);
}

struct Parameter {
    BusLevel mLevel;
    const char* mName;
};
constexpr Parameter kParameters[] = {
    {BusLevel::Volume, kVolumeKey},
    {BusLevel::ReverbWetLevel, kReverbWetLevelKey},
    {BusLevel::LowPassCutoff, kLowPassCutoffKey},
    {BusLevel::HighPassCutoff, kHighPassCutoffKey},
};

bool HasParameter(const BusRecord& record, BusLevel level) {
    switch (level) {
    case BusLevel::LowPassCutoff: return record.mbHasLowPass;
    case BusLevel::HighPassCutoff: return record.mbHasHighPass;
    default: return true;
    }
}

float DefaultOf(const BusRecord& record, BusLevel level) {
    switch (level) {
    case BusLevel::Volume: return record.mVolumeScale;
    case BusLevel::ReverbWetLevel: return record.mReverbScale;
    default: return 1.0f;
    }
}

// Settles the value before the callback goes on: a float key wins over the record, otherwise the
// record's default fills the key. True only when a callback was added.
bool Bind(PropertySet& runtime, PropertySet& properties, BusRecord& record, BusLevel level, Symbol key) {
    float value = 0.0f;
    if (runtime.GetKeyValue(key, value, 1))
        SetLevel(record, level, value);
    else
        runtime.SetKeyValue(key, DefaultOf(record, level));
    BusKeyDriver& driver = DriverFor(record, level);
    FunctionBase* const callback = CreateMethodCallback(&driver, &driver, &BusKeyDriver::Apply);
    if (!callback)
        return false;
    if (properties.HasKeyCallback(key, callback)) {
        // This callback was never handed to the set, so it is freed here.
        delete callback;
        return false;
    }
    properties.AddKeyCallback(key, callback);
    RememberSet(properties);
    return true;
}

} // namespace

String ParameterKeyName(const String& bus, const char* parameter) {
    return "Audio Bus: " + bus + " " + parameter;
}

int CreateBuses(SoundSystem& system, PropertySet& runtime, PropertySet& properties) {
    SoundSystem::Implementation& side = system.GetImplementation();
    if (side.IsSoundUnavailable() || side.AreStudioBanksLoaded() || !side.IsInitComplete())
        return 0;
    int added = 0;
    for (auto& [busKey, record] : side.GetBusRecords()) {
        for (const Parameter& parameter : kParameters) {
            if (!HasParameter(record, parameter.mLevel))
                continue;
            const Symbol key(ParameterKeyName(record.mName, parameter.mName).c_str());
            // Bind's true counts as 1, so a bus with both filters adds up to 4 and one without
            // filters up to 2.
            added += Bind(runtime, properties, record, parameter.mLevel, key);
        }
    }
    return added;
}

void RemoveBusCallbacks() {
    for (const HandleBase& set : BoundSets()) {
        const HandleObjectInfo* const info = set.GetHandleObjectInfo();
        auto* const properties = info ? static_cast<PropertySet*>(info->GetObject()) : nullptr;
        if (!properties)
            continue;
        // Tries every driver on each set, since the list does not record which drivers a set
        // holds.
        for (auto& [level, driver] : Drivers())
            properties->RemoveCallbacksOf(&driver, Symbol());
    }
    // The drivers stay; only the list is emptied, so a later binding uses them again and lists its
    // set anew.
    BoundSets().clear();
}

void ResetBusParameters(SoundSystem& system, PropertySet& runtime) {
    static const Symbol voice("voice");
    for (auto& [busKey, record] : system.GetImplementation().GetBusRecords()) {
        const bool bVoice = record.mKey == voice;
        if (bVoice)
            record.SetVolumeScale(1.0f);
        record.SetReverbScale(1.0f);
        record.SetLowPassAmount(1.0f);
        record.SetHighPassAmount(1.0f);
        for (const Parameter& parameter : kParameters) {
            const Symbol key(ParameterKeyName(record.mName, parameter.mName).c_str());
            const bool bCutoff = parameter.mLevel == BusLevel::LowPassCutoff ||
                                 parameter.mLevel == BusLevel::HighPassCutoff;
            // Buses other than voice keep their volume key, matching the record's volume left
            // alone above.
            if (parameter.mLevel == BusLevel::Volume && !bVoice)
                continue;
            // CreateBuses makes no cutoff key for a bus without the filter, and this test keeps
            // the reset from making one.
            if (bCutoff && !runtime.ExistKey(key, true))
                continue;
            runtime.SetKeyValue(key, 1.0f);
        }
    }
}

} // namespace SoundBusKeyBindings
