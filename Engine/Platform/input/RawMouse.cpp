/*
 * Keeps injected mouse packets under numbered handles and tells the window the handle, through
 * which the receiver fetches the packet. Registration, packets and counters share one static
 * State. The mouse class must be registered before a packet is injected, or the packet is dropped.
 */
#include "Platform/input/RawMouse.h"

#include "Platform/window/Window.h"

#include <deque>
#include <utility>
#include <vector>

namespace input::RawMouse {
namespace {

// Packets stay readable this long after they were posted; a handler reads
// its packet at once.
constexpr size_t kKeptPackets = 256;

struct State {
    std::vector<std::pair<uint16_t, uint16_t>> mRegistered;
    std::deque<std::pair<uintptr_t, RawPacket>> mPackets;
    // Starts at 1 because InjectPacket answers 0 for a packet that was not posted.
    uintptr_t mNextHandle = 1;
    uintptr_t mNextDevice = 0x100;
    bool mbRegisterFails = false;
    bool mbReadFails = false;
};

State& TheState() {
    static State state;
    return state;
}

} // namespace

bool Register(uint16_t usagePage, uint16_t usage) {
    State& state = TheState();
    if (state.mbRegisterFails)
        return false;
    // Registering a pair twice keeps one entry and still succeeds.
    if (!IsRegistered(usagePage, usage))
        state.mRegistered.emplace_back(usagePage, usage);
    return true;
}

bool IsRegistered(uint16_t usagePage, uint16_t usage) {
    for (const auto& [page, use] : TheState().mRegistered) {
        if (page == usagePage && use == usage)
            return true;
    }
    return false;
}

bool GetPacket(uintptr_t handle, RawPacket& out) {
    const State& state = TheState();
    if (state.mbReadFails)
        return false;
    for (const auto& [kept, packet] : state.mPackets) {
        if (kept == handle) {
            out = packet;
            return true;
        }
    }
    return false;
}

uintptr_t InjectAddMouse() { return TheState().mNextDevice++; }

uintptr_t InjectPacket(const RawPacket& packet, ui::Window* window) {
    State& state = TheState();
    if (!window || !IsRegistered(kUsagePageGeneric, kUsageMouse))
        return 0;
    const uintptr_t handle = state.mNextHandle++;
    state.mPackets.emplace_back(handle, packet);
    // The oldest goes first: with 256 kept, posting handle 257 makes handle 1 unreadable.
    if (state.mPackets.size() > kKeptPackets)
        state.mPackets.pop_front();
    // Comes after the packet is stored, so the handle can already be read when the window learns
    // of it.
    window->InjectRawInput(intptr_t(handle));
    return handle;
}

void InjectRegisterFailure(bool bFail) { TheState().mbRegisterFails = bFail; }

void InjectReadFailure(bool bFail) { TheState().mbReadFails = bFail; }

void Reset() { TheState() = State(); }

} // namespace input::RawMouse
