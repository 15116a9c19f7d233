#pragma once

// How a lower layer reaches a higher one. The lower layer declares a small
// abstract class for what it asks (forward-declared types only) and calls it
// through Service<Interface>::Get(); the layer that implements it installs one
// instance at start-up and removes it at shutdown. Get() answers null while
// nothing is installed, and the caller does without or takes the default it
// documents. Each interface names itself in `kServiceName`.
//
// Installs and removals happen on the main thread while no other thread uses
// the service; Get() may be called from any thread.

#include <atomic>
#include <cstdint>
#include <span>

template <class Interface>
class Service {
public:
    static Interface* Get() { return sInstance.load(std::memory_order_acquire); }
    static bool IsInstalled() { return Get() != nullptr; }
    static const char* GetName() { return Interface::kServiceName; }

    // Replaces whatever was installed.
    static void Install(Interface& instance) { sInstance.store(&instance, std::memory_order_release); }
    // Removes `instance` only if it is the one installed.
    static void Remove(Interface& instance) {
        Interface* expected = &instance;
        sInstance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }

private:
    // Constant-initialised: no start-up code runs for a slot.
    static inline std::atomic<Interface*> sInstance{nullptr};
};

// Installs an instance for a scope and puts back what was installed before
// (tests install their fakes so).
template <class Interface>
class ScopedService {
public:
    explicit ScopedService(Interface& instance) : mpPrevious(Service<Interface>::Get()) {
        Service<Interface>::Install(instance);
    }
    ~ScopedService() {
        if (mpPrevious)
            Service<Interface>::Install(*mpPrevious);
        else if (Interface* const current = Service<Interface>::Get())
            Service<Interface>::Remove(*current);
    }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    Interface* const mpPrevious;
};

// A slot as the start-up check sees it.
struct ServiceSlotState {
    const char* mpName;
    bool mbInstalled;
};

template <class Interface>
ServiceSlotState GetServiceSlotState() {
    return {Service<Interface>::GetName(), Service<Interface>::IsInstalled()};
}

// Prints "Service not installed: <name>" for each slot nobody installed;
// returns how many there were.
uint32_t ReportServicesNotInstalled(std::span<const ServiceSlotState> slots);
