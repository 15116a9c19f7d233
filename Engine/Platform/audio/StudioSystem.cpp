// The Studio system: creation, banks, lookups and the listener.

#include "StudioState.h"

#include "Platform/audio/Calls.h"
#include "Platform/audio/Objects.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

using AudioStandIn::Enter;

namespace StudioInternal {

namespace {

// Larger bank files are refused rather than read into memory.
constexpr unsigned int kLargestBank = 1u << 30;

// Asks `read` for the rest of the file until the promised size is reached. With a size of 100,
// reads of 60 and 40 succeed, while a read of 60 followed by end of file leaves done at 60 and
// gives FMOD_ERR_FILE_BAD. A failed `open` returns its own error and has nothing to close; after a
// successful one, each path below reaches `close`. A size of 0 succeeds with empty bytes.
FMOD_RESULT ReadThroughCallbacks(FMOD_FILE_OPEN_CALLBACK open, FMOD_FILE_CLOSE_CALLBACK close,
                                 FMOD_FILE_READ_CALLBACK read, const char* name, std::vector<uint8_t>& bytes) {
    unsigned int size = 0;
    void* handle = nullptr;
    const FMOD_RESULT opened = open(name, &size, &handle);
    if (opened != FMOD_OK)
        return opened;
    FMOD_RESULT result = FMOD_OK;
    // An oversized file sets the result instead of returning, so the loop is skipped but the
    // handle still gets closed.
    if (size > kLargestBank)
        result = FMOD_ERR_FILE_BAD;
    else
        bytes.resize(size);
    unsigned int done = 0;
    while (result == FMOD_OK && done < size) {
        unsigned int got = 0;
        const FMOD_RESULT read_result = read(handle, bytes.data() + done, size - done, &got);
        // A count above what was asked for would carry done past the end of the buffer, so it ends
        // the read. End of file is let through here, because the last bytes may arrive together
        // with it.
        if (got > size - done || (read_result != FMOD_OK && read_result != FMOD_ERR_FILE_EOF)) {
            result = read_result == FMOD_OK ? FMOD_ERR_FILE_BAD : read_result;
            break;
        }
        done += got;
        // A read that gives nothing also stops the loop, which would otherwise spin on a callback
        // that keeps reporting FMOD_OK with 0 bytes.
        if (read_result == FMOD_ERR_FILE_EOF || got == 0)
            break;
    }
    if (result == FMOD_OK && done != size)
        result = FMOD_ERR_FILE_BAD; // shorter than the size it gave
    close(handle);
    return result;
}

// The whole file, through the low-level system's file callbacks when set.
FMOD_RESULT ReadBankBytes(FMOD::System* lowLevel, const char* name, std::vector<uint8_t>& bytes) {
    AudioStandIn::SystemState* state = AudioStandIn::StateOf(lowLevel);
    FMOD_FILE_OPEN_CALLBACK open;
    FMOD_FILE_CLOSE_CALLBACK close;
    FMOD_FILE_READ_CALLBACK read;
    {
        // The pointers are copied under the low-level lock and called after this scope drops it,
        // so the caller's file code does not run inside that lock. Seek is not fetched, since a
        // bank is read front to back.
        const AudioStandIn::Guard guard(state->mLock);
        open = state->mFileOpen;
        close = state->mFileClose;
        read = state->mFileRead;
    }
    if (open && close && read)
        return ReadThroughCallbacks(open, close, read, name, bytes);
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return FMOD_ERR_FILE_NOTFOUND;
    bytes.assign(std::istreambuf_iterator<char>(file), {});
    return file.bad() ? FMOD_ERR_FILE_BAD : FMOD_OK;
}

// A block of the low-level system's pool as large as `bytes` (at least
// one byte); empty when the pool cannot hold it, which the system's
// callback hears of.
AudioStandIn::PoolBlock ChargePool(FMOD::System* lowLevel, size_t bytes) {
    AudioStandIn::SystemState* state = AudioStandIn::StateOf(lowLevel);
    const AudioStandIn::Guard guard(state->mLock);
    return state->Allocate(std::max<size_t>(bytes, 1));
}

// The cast is unchecked. It relies on every System pointer having come from System::create, which
// makes a SystemImpl.
SystemImpl* Impl(FMOD::Studio::System* system) {
    return static_cast<SystemImpl*>(system);
}
const SystemImpl* Impl(const FMOD::Studio::System* system) {
    return static_cast<const SystemImpl*>(system);
}

// A Bank pointer carries a handle value, not the address of an object, so it must not be
// dereferenced. It is turned back into a number and looked up; the handle of an unloaded bank, or
// one of another kind, gives null.
BankState* FindBank(const FMOD::Studio::Bank* bank) {
    return static_cast<BankState*>(FindHandle(HandleOf(bank), HandleKind::Bank));
}

// Sets the parent link and moves the low-level group to match. A parent id that no loaded bank
// holds leaves the parent null and the group under the master group, until a later loadBankFile
// wires the bus again. The bus's own bank must already be in system.banks for a parent in the same
// bank to be found.
void WireBus(SystemImpl& system, BusState& bus) {
    bus.parent = IsZero(bus.data->parent) ? nullptr : system.FindBus(bus.data->parent);
    // A bus that names itself as parent would make a walk up the parents endless, so it becomes a
    // top-level bus.
    if (bus.parent == &bus)
        bus.parent = nullptr;
    FMOD::ChannelGroup* parentGroup = system.GroupOf(bus.parent);
    if (bus.group && parentGroup)
        parentGroup->addGroup(bus.group);
}

// Writes handles, not object addresses, into the caller's array. `count` may be null and gets the
// number written rather than the number there are: 5 items with a capacity of 3 give 3.
template <class Out, class In>
FMOD_RESULT ListHandles(const std::vector<std::unique_ptr<In>>& items, Out** array, int capacity, int* count) {
    if (array == nullptr || capacity < 0)
        return FMOD_ERR_INVALID_PARAM;
    const int written = std::min(capacity, int(items.size()));
    for (int i = 0; i < written; ++i)
        array[i] = PointerOf<Out>(items[size_t(i)]->handle);
    if (count)
        *count = written;
    return FMOD_OK;
}

// `items` is a pointer to member, so one body serves both the events and the buses of a bank. A
// stale handle is reported before a null `count`.
template <class Item>
FMOD_RESULT CountBankItems(const FMOD::Studio::Bank* handle, const char* call,
                           std::vector<std::unique_ptr<Item>> BankState::*items, int* count) {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter(call))
        return injected;
    const BankState* bank = FindBank(handle);
    if (bank == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = int((bank->*items).size());
    return FMOD_OK;
}

} // namespace

// Follows plain pointers upwards, so the instance's event and bank must still be loaded.
SystemImpl* SystemOf(const InstanceState& instance) {
    return instance.event->bank->system;
}

// Banks are searched in load order, so an id held by two banks resolves to the one loaded first.
// The pointer belongs to that bank and dies with it in UnloadBank.
EventState* SystemImpl::FindEvent(const FMOD_GUID& id) const {
    for (const std::unique_ptr<BankState>& bank : banks)
        for (const std::unique_ptr<EventState>& event : bank->events)
            if (SameGuid(event->data->id, id))
                return event.get();
    return nullptr;
}

BusState* SystemImpl::FindBus(const FMOD_GUID& id) const {
    for (const std::unique_ptr<BankState>& bank : banks)
        for (const std::unique_ptr<BusState>& bus : bank->buses)
            if (SameGuid(bus->data->id, id))
                return bus.get();
    return nullptr;
}

BusState* SystemImpl::MasterBus() const {
    for (const std::unique_ptr<BankState>& bank : banks)
        for (const std::unique_ptr<BusState>& bus : bank->buses)
            if (bus->data->path == "bus:/")
                return bus.get();
    return nullptr;
}

// A nonzero id that is not loaded gives null rather than the master bus. GroupOf then turns that
// null into the low-level master group.
BusState* SystemImpl::BusOfEvent(const StudioBank::Event& event) const {
    return IsZero(event.bus) ? MasterBus() : FindBus(event.bus);
}

// A bus without a group, as when createChannelGroup failed, falls back to the low-level master
// group just like a null bus.
FMOD::ChannelGroup* SystemImpl::GroupOf(BusState* bus) const {
    if (bus && bus->group)
        return bus->group;
    FMOD::ChannelGroup* master = nullptr;
    lowLevel->getMasterChannelGroup(&master);
    return master;
}

// Takes a bank apart from the inside out: instances, then sounds, then buses, then the bank
// itself. `bank` must be in `banks`, and it is destroyed by the last statement, so callers must
// not touch it afterwards. Each handle is removed before its object dies, so that a caller's old
// handle finds nothing instead of freed memory.
void SystemImpl::UnloadBank(BankState* bank) {
    for (const std::unique_ptr<EventState>& event : bank->events) {
        for (const std::unique_ptr<InstanceState>& instance : event->instances) {
            // DESTROY jobs are queued here, not run. They name the instance by handle value, so
            // they can outlive the instance that is destroyed next.
            StopInstanceNow(*instance, pendingDestroys);
            DestroyInstance(*instance);
        }
        event->instances.clear();
        // The sounds close once no instance of the event is left that could still be playing them.
        CloseSounds(*event);
        RemoveHandle(event->handle);
    }
    // Buses in other banks may have this one as parent, and instances of other banks may play into
    // it. Those plain pointers are cleared in all banks before the bus is freed; a null bus then
    // means the master group.
    for (const std::unique_ptr<BusState>& bus : bank->buses) {
        for (const std::unique_ptr<BankState>& other : banks) {
            for (const std::unique_ptr<BusState>& child : other->buses)
                if (child->parent == bus.get())
                    child->parent = nullptr;
            for (const std::unique_ptr<EventState>& event : other->events)
                for (const std::unique_ptr<InstanceState>& instance : event->instances)
                    if (instance->bus == bus.get())
                        instance->bus = nullptr;
        }
        if (bus->group)
            bus->group->release();
        RemoveHandle(bus->handle);
    }
    RemoveHandle(bank->handle);
    // Destroys the BankState along with its contents, which the `data` pointers of its events and
    // buses refer to, and gives back its pool charge.
    banks.erase(std::find_if(banks.begin(), banks.end(),
                             [bank](const std::unique_ptr<BankState>& b) { return b.get() == bank; }));
}

// The mutex is recursive, so a single unlock frees it only when the calling thread holds it once;
// a caller holding it twice would keep callbacks on the other thread locked out. `jobs` is
// captured by reference and has to stay unchanged until Run is done. As other calls may get in
// while the lock is free, state looked up before this call may be gone after it.
void SystemImpl::RunCallbacks(std::vector<CallbackJob>& jobs) {
    if (jobs.empty())
        return;
    std::recursive_mutex& lock = StudioLock();
    lock.unlock();
    callbacks.Run([&jobs] {
        for (CallbackJob& job : jobs)
            job.callback(job.type, PointerOf<FMOD::Studio::EventInstance>(job.instance), &job.props);
    });
    lock.lock();
}

} // namespace StudioInternal

using namespace StudioInternal;

namespace FMOD::Studio {

// The new system holds a low-level system that exists but is not yet initialised; initialize does
// that. *system is nulled before the version check, so a mismatch leaves the caller with null and
// not an old value.
FMOD_RESULT System::create(System** system, unsigned int headerversion) {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::create", headerversion))
        return injected;
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    if (headerversion != FMOD_VERSION)
        return FMOD_ERR_INVALID_PARAM;
    FMOD::System* lowLevel = nullptr;
    if (FMOD_RESULT made = FMOD::System::create(&lowLevel))
        return made;
    SystemImpl* impl = new SystemImpl;
    impl->lowLevel = lowLevel;
    *system = impl;
    return FMOD_OK;
}

// If the low-level init fails, nothing here has changed and the call can be made again with other
// arguments.
FMOD_RESULT System::initialize(int maxchannels, FMOD_STUDIO_INITFLAGS studioflags, unsigned int flags,
                               void* extradriverdata) {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::initialize", maxchannels, studioflags, flags))
        return injected;
    SystemImpl* impl = Impl(this);
    if (impl->initialized)
        return FMOD_ERR_ALREADY_DONE;
    if (FMOD_RESULT init = impl->lowLevel->init(maxchannels, flags, extradriverdata))
        return init;
    // The clock is read now so that the first update counts frames from this moment, not those
    // mixed earlier.
    impl->framesSeen = AudioStandIn::FramesMixed(impl->lowLevel);
    impl->callbacks.Start();
    impl->initialized = true;
    return FMOD_OK;
}

// Banks go first, because their groups and sounds live in the low-level system released further
// down. After a successful return the pointer is dead; when Enter gives an error, nothing has been
// released.
FMOD_RESULT System::release() {
    SystemImpl* impl = Impl(this);
    {
        const StudioGuard guard(StudioLock());
        if (FMOD_RESULT injected = Enter("Studio::System::release"))
            return injected;
        while (!impl->banks.empty())
            impl->UnloadBank(impl->banks.back().get());
        // The queue is swapped into a local vector, so anything added to pendingDestroys while the
        // lock is free cannot change the list being run.
        std::vector<CallbackJob> destroys;
        destroys.swap(impl->pendingDestroys);
        impl->RunCallbacks(destroys);
    }
    // The guard's scope has ended, so a callback that needs the Studio lock is not blocked by this
    // thread while the callback thread is being stopped.
    impl->callbacks.Stop();
    impl->lowLevel->release();
    delete impl;
    return FMOD_OK;
}

FMOD_RESULT System::getLowLevelSystem(FMOD::System** lowlevel) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::getLowLevelSystem"))
        return injected;
    if (lowlevel == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *lowlevel = Impl(this)->lowLevel;
    return FMOD_OK;
}

FMOD_RESULT System::update() {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::update"))
        return injected;
    SystemImpl* impl = Impl(this);
    if (!impl->initialized)
        return FMOD_ERR_UNINITIALIZED;
    impl->Update();
    return FMOD_OK;
}

// Does no work of its own; the result is whatever Enter gives.
FMOD_RESULT System::flushCommands() {
    const StudioGuard guard(StudioLock());
    return Enter("Studio::System::flushCommands");
}

// Loads in three stages: checks under the lock, reading with the lock free, then building the bank
// under the lock again. That is why it uses a unique_lock. File names are compared as exact text,
// so two spellings of one path count as two banks.
FMOD_RESULT System::loadBankFile(const char* filename, FMOD_STUDIO_LOAD_BANK_FLAGS flags, Bank** bank) {
    std::unique_lock<std::recursive_mutex> lock(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::loadBankFile", filename ? filename : "(null)", flags))
        return injected;
    if (filename == nullptr || bank == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *bank = nullptr;
    SystemImpl* impl = Impl(this);
    if (!impl->initialized)
        return FMOD_ERR_UNINITIALIZED;
    auto loaded = [impl, filename] {
        return std::any_of(impl->banks.begin(), impl->banks.end(),
                           [filename](const std::unique_ptr<BankState>& b) { return b->fileName == filename; });
    };
    if (loaded())
        return FMOD_ERR_ALREADY_DONE;
    // The file callbacks are the caller's code: they run with the lock free.
    lock.unlock();
    std::vector<uint8_t> bytes;
    const FMOD_RESULT read = ReadBankBytes(impl->lowLevel, filename, bytes);
    lock.lock();
    if (read != FMOD_OK)
        return read;
    // Another thread may have loaded the same file while the lock was free, so the first check has
    // to be repeated.
    if (loaded())
        return FMOD_ERR_ALREADY_DONE;
    auto state = std::make_unique<BankState>();
    // The charge is taken before parsing and belongs to `state`, so the early return for a bad
    // file gives it back. No handle has been registered by then, so nothing else needs undoing.
    state->charge = ChargePool(impl->lowLevel, bytes.size());
    if (!state->charge)
        return FMOD_ERR_MEMORY;
    std::string error;
    if (!StudioBank::Read(bytes.data(), bytes.size(), state->contents, error))
        return FMOD_ERR_FILE_BAD;
    state->system = impl;
    state->fileName = filename;
    for (const StudioBank::Event& data : state->contents.events) {
        auto event = std::make_unique<EventState>();
        event->bank = state.get();
        // Points into state->contents, so the contents' vectors must not grow or be replaced while
        // the bank lives. Moving the unique_ptr into `banks` later leaves these addresses as they
        // are.
        event->data = &data;
        // True when the path starts with the prefix: "snapshot:/Pause" matches, "event:/Pause"
        // does not.
        event->snapshot = data.path.rfind("snapshot:/", 0) == 0;
        event->handle = AddHandle(HandleKind::Event, event.get());
        state->events.push_back(std::move(event));
    }
    BankState* added = state.get();
    for (const StudioBank::Bus& data : state->contents.buses) {
        auto bus = std::make_unique<BusState>();
        bus->bank = added;
        bus->data = &data;
        impl->lowLevel->createChannelGroup(data.path.c_str(), &bus->group);
        bus->handle = AddHandle(HandleKind::Bus, bus.get());
        state->buses.push_back(std::move(bus));
    }
    state->handle = AddHandle(HandleKind::Bank, added);
    // The bank has to be in the list before the wiring, because FindBus looks for parents there.
    impl->banks.push_back(std::move(state));
    // Buses of any bank may name parents in this one: wire every bus again.
    for (const std::unique_ptr<BankState>& each : impl->banks)
        for (const std::unique_ptr<BusState>& bus : each->buses)
            WireBus(*impl, *bus);
    // Comes after the wiring, since new parents can change what a bus inherits.
    impl->ApplyBusVolumes();
    *bank = PointerOf<Bank>(added->handle);
    return FMOD_OK;
}

FMOD_RESULT System::getBankCount(int* count) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::getBankCount"))
        return injected;
    if (count == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *count = int(Impl(this)->banks.size());
    return FMOD_OK;
}

FMOD_RESULT System::getBankList(Bank** array, int capacity, int* count) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::getBankList", capacity))
        return injected;
    return ListHandles(Impl(this)->banks, array, capacity, count);
}

// `retrieved` gets the full length without the terminator, even when the text is cut. For
// "bus:/SFX" and a size of 5, the caller gets "bus:" plus the terminator and a length of 8, so a
// length of at least `size` means a cut path. A null path or a size of 0 just asks for the length.
FMOD_RESULT System::lookupPath(const FMOD_GUID* id, char* path, int size, int* retrieved) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::lookupPath", id ? GuidText(*id) : "(null)", size))
        return injected;
    if (id == nullptr || size < 0)
        return FMOD_ERR_INVALID_PARAM;
    for (const std::unique_ptr<BankState>& bank : Impl(this)->banks) {
        for (const StudioBank::Path& entry : bank->contents.paths) {
            if (!SameGuid(entry.id, *id))
                continue;
            if (retrieved)
                *retrieved = int(entry.path.size());
            if (path && size > 0) {
                const size_t copied = std::min(entry.path.size(), size_t(size) - 1);
                std::memcpy(path, entry.path.data(), copied);
                path[copied] = '\0';
            }
            return FMOD_OK;
        }
    }
    return FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT System::getEventByID(const FMOD_GUID* id, EventDescription** event) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::getEventByID", id ? GuidText(*id) : "(null)"))
        return injected;
    if (id == nullptr || event == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *event = nullptr;
    const EventState* found = Impl(this)->FindEvent(*id);
    if (found == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *event = PointerOf<EventDescription>(found->handle);
    return FMOD_OK;
}

FMOD_RESULT System::getBusByID(const FMOD_GUID* id, Bus** bus) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::getBusByID", id ? GuidText(*id) : "(null)"))
        return injected;
    if (id == nullptr || bus == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *bus = nullptr;
    const BusState* found = Impl(this)->FindBus(*id);
    if (found == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *bus = PointerOf<Bus>(found->handle);
    return FMOD_OK;
}

// The key must match exactly, and the first loaded bank that has it wins. name_or_data points into
// that bank's own string, so it is good only while the bank stays loaded.
FMOD_RESULT System::getSoundInfo(const char* key, FMOD_STUDIO_SOUND_INFO* info) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::getSoundInfo", key ? key : "(null)"))
        return injected;
    if (key == nullptr || info == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    for (const std::unique_ptr<BankState>& bank : Impl(this)->banks) {
        for (const StudioBank::AudioTableEntry& entry : bank->contents.audioTable) {
            if (entry.key != key)
                continue;
            *info = FMOD_STUDIO_SOUND_INFO{};
            info->name_or_data = entry.fileName.c_str();
            info->mode = FMOD_DEFAULT;
            // FMOD tells the layout of this struct by its cbsize, so it must be set before the
            // info is passed to createSound.
            info->exinfo.cbsize = int(sizeof(FMOD_CREATESOUNDEXINFO));
            info->exinfo.subsoundindex = entry.subsoundIndex;
            info->subsoundindex = entry.subsoundIndex;
            return FMOD_OK;
        }
    }
    return FMOD_ERR_INVALID_PARAM;
}

// Keeps a copy for getListenerAttributes and passes the same values on to the low-level system,
// whose result is returned. Listener 0 is the one index accepted.
FMOD_RESULT System::setListenerAttributes(int listener, const FMOD_3D_ATTRIBUTES* attributes) {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::setListenerAttributes", listener))
        return injected;
    if (listener != 0 || attributes == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    SystemImpl* impl = Impl(this);
    impl->listener = *attributes;
    return impl->lowLevel->set3DListenerAttributes(0, &attributes->position, &attributes->velocity,
                                                   &attributes->forward, &attributes->up);
}

FMOD_RESULT System::getListenerAttributes(int listener, FMOD_3D_ATTRIBUTES* attributes) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::System::getListenerAttributes", listener))
        return injected;
    if (listener != 0 || attributes == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *attributes = Impl(this)->listener;
    return FMOD_OK;
}

// --- Bank --------------------------------------------------------------------

FMOD_RESULT Bank::unload() {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::Bank::unload"))
        return injected;
    BankState* bank = FindBank(this);
    if (bank == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    // The bank is gone when this returns. DESTROY callbacks of its instances are left in the
    // system's pendingDestroys queue.
    bank->system->UnloadBank(bank);
    return FMOD_OK;
}

// Enter's result is dropped, as a bool cannot carry it; the answer rests on the handle table
// alone.
bool Bank::isValid() const {
    const StudioGuard guard(StudioLock());
    Enter("Studio::Bank::isValid");
    return FindBank(this) != nullptr;
}

FMOD_RESULT Bank::getEventCount(int* count) const {
    return CountBankItems(this, "Studio::Bank::getEventCount", &BankState::events, count);
}

FMOD_RESULT Bank::getEventList(EventDescription** array, int capacity, int* count) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::Bank::getEventList", capacity))
        return injected;
    const BankState* bank = FindBank(this);
    if (bank == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    return ListHandles(bank->events, array, capacity, count);
}

FMOD_RESULT Bank::getBusCount(int* count) const {
    return CountBankItems(this, "Studio::Bank::getBusCount", &BankState::buses, count);
}

FMOD_RESULT Bank::getBusList(Bus** array, int capacity, int* count) const {
    const StudioGuard guard(StudioLock());
    if (FMOD_RESULT injected = Enter("Studio::Bank::getBusList", capacity))
        return injected;
    const BankState* bank = FindBank(this);
    if (bank == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    return ListHandles(bank->buses, array, capacity, count);
}

} // namespace FMOD::Studio
