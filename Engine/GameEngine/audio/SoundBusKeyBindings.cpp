#include "GameEngine/audio/SoundBusKeyBindings.h"

#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/properties/PropertySet.h"

#include <map>
#include <utility>

namespace SoundBusKeyBindings {

namespace {

enum class BusLevel { Volume, ReverbScale, LowPass, HighPass };

// The callback target of one level of one bus.
class BusKeyDriver {
public:
    BusKeyDriver(Symbol bus, BusLevel level) : mBus(bus), mLevel(level) {}

    void Apply(float value) {
        SoundSystem* const system = SoundSystem::Get();
        SoundSystem::BusRecord* const record = system ? system->FindBusRecord(mBus) : nullptr;
        if (!record)
            return;
        switch (mLevel) {
        case BusLevel::Volume: record->SetVolumeScale(value); break;
        case BusLevel::ReverbScale: record->SetReverbScale(value); break;
        case BusLevel::LowPass: record->SetLowPassAmount(value); break;
        case BusLevel::HighPass: record->SetHighPassAmount(value); break;
        }
    }

private:
    Symbol mBus;
    BusLevel mLevel;
};

// One driver per bus and level for the whole run: sets hold callbacks to
// them, so they never move or go.
BusKeyDriver& DriverFor(Symbol bus, BusLevel level) {
    static std::map<std::pair<Symbol, BusLevel>, BusKeyDriver> drivers;
    return drivers.try_emplace({bus, level}, bus, level).first->second;
}

bool Bind(PropertySet& set, const SoundSystem::BusRecord& record, BusLevel level, const char* suffix) {
    BusKeyDriver& driver = DriverFor(record.mKey, level);
    const Symbol key((record.mName + " " + suffix).c_str());
    set.RemoveCallbacksOf(&driver, key);
    FunctionBase* const callback = CreateMethodCallback(&driver, &driver, &BusKeyDriver::Apply);
    if (!callback)
        return false;
    set.AddKeyCallback(key, callback);
    float value = 0.0f;
    if (set.GetKeyValue(key, value))
        driver.Apply(value);
    return true;
}

} // namespace

int BindBuses(SoundSystem& system, PropertySet& set) {
    SoundSystem::Implementation& side = system.GetImplementation();
    if (side.AreStudioBanksLoaded() || !side.IsInitComplete())
        return 0;
    int bound = 0;
    for (const auto& [key, record] : system.GetBusRecords()) {
        if (record.mName.empty())
            continue;
        bound += Bind(set, record, BusLevel::Volume, kVolumeKey);
        bound += Bind(set, record, BusLevel::ReverbScale, kReverbWetLevelKey);
        if (record.mbHasLowPass)
            bound += Bind(set, record, BusLevel::LowPass, kLowPassCutoffKey);
        if (record.mbHasHighPass)
            bound += Bind(set, record, BusLevel::HighPass, kHighPassCutoffKey);
    }
    return bound;
}

} // namespace SoundBusKeyBindings
