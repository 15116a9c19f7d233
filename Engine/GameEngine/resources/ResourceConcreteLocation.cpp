/*
 * Keeps a process-wide list of the living concrete locations, finds them by name or address, and
 * answers lookups and listings over their resources. Locations enter the list on construction and
 * leave it on destruction. Lookups let the base class answer first and add a location's own
 * resources only where it left a gap. Create and CopyAll write resources through the same
 * interface. One lock covers the list and the lookups, and it is taken again by nested calls on
 * the same thread.
 */
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/resources/DataStream.h"
#include "Platform/win32/Win32.h"

#include <atomic>

namespace {

struct ConcreteState {
    // Has to be recursive, as a Win32 critical section is: LocateCodeResource calls itself while
    // holding it.
    Win32::CriticalSection mLock;
    // Holds plain pointers, so being listed doesn't keep a location alive; the destructor has to
    // take it out.
    LinkedList<ResourceConcreteLocation, 0> mList;
};

ConcreteState& State() {
    // Not destroyed, so a location that dies during static destruction can still unlink itself.
    static ConcreteState* const state = new ConcreteState;
    return *state;
}

struct ConcreteStateStaticInit {
    ConcreteStateStaticInit() { State(); }
} gConcreteStateStaticInit;

} // namespace

void UnloadResourceHandle(Symbol name) {
    if (ResourceHandleService* const handles = Service<ResourceHandleService>::Get())
        handles->UnloadResource(name);
}

Win32::CriticalSection& ResourceConcreteLocation::GetLock() { return State().mLock; }

ResourceConcreteLocation::ResourceConcreteLocation(Symbol name) : ResourceLogicalLocation(name) {
    ConcreteState& state = State();
    Win32::ScopedLock lock(state.mLock);
    // Added at the front, so of two locations with one name Find meets the newer first.
    state.mList.PushFront(this);
}

ResourceConcreteLocation::~ResourceConcreteLocation() {
    ConcreteState& state = State();
    Win32::ScopedLock lock(state.mLock);
    state.mList.Remove(this);
}

void ResourceConcreteLocation::LocateResource(Ptr<ResourceConcreteLocation>& out, Symbol name) {
    Win32::ScopedLock lock(GetLock());
    ResourceLogicalLocation::LocateResource(out, name);
    // The location's own resource is the last choice, used when the base class search found
    // nothing.
    if (!out && HasResource(name))
        out = this;
}

void LocateCodeResource(Ptr<ResourceConcreteLocation>& out, ResourceLogicalLocation& root, Symbol name) {
    out = nullptr;
    ResourceConcreteLocation* const concrete = root.AsConcrete();
    Win32::ScopedLock lock(ResourceConcreteLocation::GetLock());
    // Depth first, so a child's match wins over its parent's. A data-only location is passed over
    // itself, but its children are still searched.
    for (const Ptr<ResourceLocationChild>& child : root.CopyChildren()) {
        LocateCodeResource(out, *child->mpChild, name);
        if (out)
            return;
    }
    if (concrete && !concrete->IsDataOnly() && concrete->HasResource(name))
        out = concrete;
}

bool ResourceConcreteLocation::GetResourceAddresses(ResourceAddressMap& out, const String* mask) {
    Win32::ScopedLock lock(GetLock());
    ResourceLogicalLocation::GetResourceAddresses(out, mask);
    ResourceSymbolSet names;
    GetResourceNames(names, mask);
    const ResourceAddress& address = GetAddress();
    // Entries the base class already made win. Testing first also avoids building and interning an
    // address that would be thrown away.
    for (const Symbol& name : names)
        if (out.find(name) == out.end())
            out.emplace(name, address.CreateChild(name));
    return true;
}

bool ResourceConcreteLocation::GetResourceLocations(ResourceLocationMap& out, const String* mask) {
    Win32::ScopedLock lock(GetLock());
    ResourceLogicalLocation::GetResourceLocations(out, mask);
    ResourceSymbolSet names;
    GetResourceNames(names, mask);
    for (const Symbol& name : names)
        out.emplace(name, this);  // keeps a value already there
    return true;
}

// Unlike the two listings above, this one leaves the base class out and gives only the location's
// own names.
bool ResourceConcreteLocation::GetResourceNameStrings(ResourceNameSet& out, const String* mask) {
    Win32::ScopedLock lock(GetLock());
    ResourceSymbolSet names;
    GetResourceNames(names, mask);
    String text;
    for (const Symbol& name : names) {
        GetResourceName(text, name);
        out.insert(text);
    }
    return true;
}

bool ResourceConcreteLocation::MakeResourceWritable(Symbol name) {
    return HasResource(name) && SetResourceState(name, kResourceStateWritable);
}

bool ResourceConcreteLocation::ReservedResourceQuery(Symbol) { return false; }

bool ResourceConcreteLocation::Rename(Symbol, const String&) { return false; }

void ResourceConcreteLocation::SetCacheMode(int32_t) {}

bool ResourceConcreteLocation::IsCaching() { return false; }

// The returned Ptr is made while the lock is still held. Null when no location has the name.
Ptr<ResourceConcreteLocation> ResourceConcreteLocation::Find(Symbol name) {
    ConcreteState& state = State();
    Win32::ScopedLock lock(state.mLock);
    for (ResourceConcreteLocation* location : state.mList)
        if (location->GetName() == name)
            return location;
    return nullptr;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindByAddress(const ResourceAddress& address) {
    ConcreteState& state = State();
    Win32::ScopedLock lock(state.mLock);
    for (ResourceConcreteLocation* location : state.mList)
        if (location->GetAddress().Equals(address))
            return location;
    return nullptr;
}

// For "a.txt" in the folder "///d/" the root is that folder, and the location with exactly that
// address is returned. The type test keeps an empty root from matching a location whose address is
// empty.
Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindHolding(const ResourceAddress& address) {
    const ResourceAddress& root = address.GetRootParent();
    return root.GetType() != eResourceAddress_None ? FindByAddress(root) : nullptr;
}

void ResourceConcreteLocation::GetAllNames(ResourceSymbolSet& out) {
    ConcreteState& state = State();
    Win32::ScopedLock lock(state.mLock);
    for (ResourceConcreteLocation* location : state.mList)
        out.insert(location->GetName());
}

uint32_t ResourceConcreteLocation::GetCount() {
    ConcreteState& state = State();
    Win32::ScopedLock lock(state.mLock);
    return state.mList.GetCount();
}

void ResourceConcreteLocation::Create(Ptr<DataStream>& out, const String& name, uint32_t mode) {
    // A loaded object of that name would no longer match what is on disk.
    UnloadResourceHandle(Symbol(name));
    CreateResource(out, name, mode);
    if (!out)
        return;
    // Reported only once the stream exists, so the service doesn't hear of a resource that
    // couldn't be created.
    if (ResourceHandleService* const handles = Service<ResourceHandleService>::Get())
        handles->OnResourceCreated(GetAddress().CreateChild(Symbol(name)));
}

uint32_t ResourceConcreteLocation::CopyAll(const Ptr<ResourceConcreteLocation>& destination,
                                           const Ptr<ResourceConcreteLocation>& source, bool deleteOthers) {
    if (!destination || !source || destination == source)
        return 0;
    ResourceNameSet sourceNames;
    ResourceSymbolSet others;
    source->GetResourceNameStrings(sourceNames, nullptr);
    // Starts as everything in the destination and loses each name that is copied in full; with
    // deleteOthers, whatever is left at the end is deleted.
    destination->GetResourceNames(others, nullptr);

    uint32_t copied = 0;
    // The names are walked as text because Create needs the text, while opening and erasing work
    // with the Symbol.
    for (const String& name : sourceNames) {
        Ptr<DataStream> from;
        source->OpenResource(from, Symbol(name), kResourceOpenRead, 0);
        if (!from)
            continue;
        Ptr<DataStream> to;
        destination->Create(to, name, kResourceOpenWrite);
        if (!to)
            continue;
        // An empty resource copied whole is a copy too.
        if (from->CopyStream(to, 0, 0, 0) == from->GetSize()) {
            ++copied;
            others.erase(Symbol(name));
        }
    }
    if (deleteOthers)
        for (const Symbol& name : others)
            destination->Delete(name);
    return copied;
}

// Tries three sources in turn: the location holding the address, then the master location's search
// by name alone, then the text SymbolTexts gives for the symbol. The last one also serves when a
// location was found but gave no text.
String GetResourceNameText(const ResourceAddress& address) {
    const Symbol name = address.GetResourceName();
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindHolding(address);
    if (!location) {
        if (const Ptr<ResourceLogicalLocation> master = GetMasterLocation())
            master->LocateResource(location, name);
    }
    String text;
    if (location)
        location->GetResourceName(text, name);
    return text.empty() ? SymbolTexts::Describe(name) : text;
}
