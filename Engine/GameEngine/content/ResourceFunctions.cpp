// Script functions that load, save, copy, delete, create and enumerate
// resources. Text arguments are checked before any name reaches a location:
// a resource name must be a plain file name, and an address with a folder
// part must name a location the engine already holds.

#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/LoadStreamParams.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ResourceNameType.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <type_traits>
#include <vector>

namespace {

// False, with a report, for an address text that could leave its location:
// a resource name that is no plain file name, or a folder part that no
// location holds. Texts that parse to nothing pass (callers answer them).
bool IsContainedAddress(const ScriptCall& call, const ResourceAddressString& parsed) {
    if (parsed.mType == eResourceAddress_None)
        return true;
    // The name is tested for every type of address. The folder test below is skipped for locator,
    // cache and logical addresses, and also when the name has already failed.
    bool contained = IsSafeResourceFileName(parsed.GetResourceName());
    if (contained && parsed.mType != eResourceAddress_Locator && parsed.mType != eResourceAddress_QbCache &&
        parsed.mType != eResourceAddress_Logical)
        contained = ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromParsed(parsed)) != nullptr;
    if (!contained)
        call.Error("the address leaves the resource locations");
    return contained;
}

// The output is filled even when the answer is false, so callers must test the answer before using
// it. Create passes the cache as the default type, the other callers the locator.
bool ParseContained(const ScriptCall& call, const String& text, int32_t defaultType, ResourceAddressString& out) {
    out = ResourceAddressString::ConstructFromText(text, defaultType);
    return IsContainedAddress(call, out);
}

// A resource argument: a name or address text, a Symbol or a handle's script
// object. No extension is added.
HandleBase ResourceArgument(const ScriptCall& call, int arg) {
    // Only text is checked here; a Symbol or a script object goes straight to GetHandle. Refused
    // text gives an empty handle, which callers treat like a resource that was not found.
    if (call.IsStringValue(arg)) {
        ResourceAddressString parsed;
        if (!ParseContained(call, call.ToText(arg), eResourceAddress_Locator, parsed))
            return HandleBase();
    }
    return call.GetHandle(arg);
}

// The record of a handle with its object loaded, or null.
HandleObjectInfo* LoadedRecord(const HandleBase& handle) {
    // Loads the object when needed, so a function that uses this is no mere query. A record that
    // says it is loaded but has no object also counts as a failure.
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    return info && info->EnsureIsLoaded() && info->GetObject() ? info : nullptr;
}

// The handle of argument 1 with its object loaded, or nil after a report.
int ReturnLoadedObject(const ScriptCall& call, const HandleBase& handle) {
    // The report names argument 1, so this fits only functions that take their resource there.
    HandleObjectInfo* const info = LoadedRecord(handle);
    if (!info) {
        call.ReportNotLoaded(1, handle);
        return call.ReturnNil();
    }
    return call.ReturnHandle(HandleBase::ConstructFromInfo(info));
}

// The names as an array of texts or Symbols, in the set's order.
template <typename Set>
int ReturnNameTable(ScriptCall& call, const Set& names) {
    using Name = std::decay_t<decltype(*names.begin())>;
    // Copied because the callback below asks for names by index, which a set does not offer.
    const std::vector<Name> listed(names.begin(), names.end());
    return call.ReturnArray(int32_t(listed.size()), [&](int32_t i) {
        if constexpr (std::is_same_v<Name, Symbol>)
            call.PushSymbol(listed[size_t(i)]);
        else
            call.PushText(listed[size_t(i)]);
    });
}

// Names of one location, or an empty table after a report for an unknown one.
template <typename Set>
int ReturnLocationNames(ScriptCall& call, bool (ResourceLogicalLocation::*list)(Set&, const String*)) {
    // The member function passed in decides whether texts or Symbols are collected, and it must
    // match the type of the set.
    const String locationName = call.ToText(1);
    const String pattern = call.ToText(2);
    Set names;
    const Ptr<ResourceLogicalLocation> location = FindLogicalLocation(Symbol(locationName));
    if (location)
        ((*location).*list)(names, &pattern);
    else
        call.Error("no resource location \"%s\"", locationName.c_str());
    // An unknown location gives an empty table rather than nil, so a script can walk the result
    // without testing it.
    return ReturnNameTable(call, names);
}

// Names of every location.
template <typename Set>
int ReturnAllNames(ScriptCall& call, bool (*list)(Set&, const String*)) {
    // The list function gets a pointer to the pattern even when the text is empty, and never null.
    const String pattern = call.ToText(1);
    Set names;
    list(names, &pattern);
    return ReturnNameTable(call, names);
}

// Nothing is loaded: the answer only says whether the argument names a resource.
int ReturnNamesResource(const ScriptCall& call) { return call.ReturnBool(!ResourceArgument(call, 1).IsEmpty()); }

// Whether the cache holds an object under the address; a record left by a
// reference that found nothing holds none.
bool ObjectCacheHas(const ResourceAddress& address) {
    // The address is tested before FindHandle is called, so an address the cache does not know
    // ends here.
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache || !cache->HasCachedObject(address))
        return false;
    const HandleObjectInfo* const info = cache->FindHandle(address).GetHandleObjectInfo();
    return info && info->GetObject();
}

// The bytes of S copied into D, created in its location. The source is
// opened first, so nothing is created when it cannot be read.
// Whether both addresses name one resource of one location.
bool NameOneResource(const ResourceAddressString& source, const ResourceAddressString& dest) {
    // The names are compared first, which spares the search for locations in the usual case of two
    // different names.
    if (Symbol(source.GetResourceName()) != Symbol(dest.GetResourceName()))
        return false;
    const Ptr<ResourceConcreteLocation> from =
        ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromParsed(source));
    // Two addresses that no location holds are not taken as the same resource, although both
    // look-ups give null.
    return from && from == ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromParsed(dest));
}

// Used by ResourceCopy for names without a registered type; typed resources go through the object
// cache instead.
bool CopyResourceBytes(const ResourceAddressString& source, const ResourceAddressString& dest) {
    const Ptr<ResourceConcreteLocation> from =
        ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromParsed(source));
    const Ptr<ResourceConcreteLocation> to =
        ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromParsed(dest));
    // A cache address is refused as destination whatever location was found for it, since this
    // function writes through a location's stream.
    if (!from || !to || dest.mType == eResourceAddress_QbCache)
        return false;
    Ptr<DataStream> input;
    from->OpenResource(input, Symbol(source.GetResourceName()), kResourceOpenRead, 0);
    if (!input)
        return false;
    Ptr<DataStream> output;
    to->Create(output, dest.GetResourceName(), kResourceOpenWrite);
    // The copy succeeds only if an output stream was made and CopyStream returns something other
    // than 0.
    return output && input->CopyStream(output, 0, 0, 0) != 0;
}

} // namespace

// ---- Loading and unloading ---------------------------------------------------

SCRIPT_FUNCTION(Load) { return ReturnLoadedObject(call, ResourceArgument(call, 1)); }

// Loads with a cipher chosen by the caller. An object that is already loaded is returned as it is,
// and the key then has no effect.
SCRIPT_FUNCTION(LoadWithEncryptionKey) {
    const HandleBase handle = ResourceArgument(call, 1);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // Without a record there is nothing to load into, and the shared helper makes the report and
    // returns nil.
    if (!info)
        return ReturnLoadedObject(call, handle);
    // Without a key, the shared cipher of the engine's own files.
    Ptr<Blowfish> cipher = Blowfish::GetShared();
    // Nil and a missing second argument both keep the shared cipher. Any other value is read as
    // text and becomes the key.
    if (!call.IsNil(2))
        cipher = new Blowfish(call.ToText(2).c_str());
    const Ptr<LoadStreamParams> params = new LoadStreamParams(cipher);
    // The parameters go only into this call. ReturnLoadedObject then asks the record again whether
    // it is loaded, and reports if no object came of it.
    if (!info->IsLoaded())
        info->Load(params);
    return ReturnLoadedObject(call, handle);
}

// Queues a load and returns nothing, so a script has to ask ResourceIsLoaded later. Without a
// record or a loader the request is dropped without a further report.
SCRIPT_FUNCTION(_LoadAsync) {
    const HandleBase handle = ResourceArgument(call, 1);
    const float delay = call.ToNumber(2);
    AsyncLoadManager* const loader = AsyncLoadManager::Get();
    if (handle.GetHandleObjectInfo() && loader)
        loader->RequestLoad(handle.GetHandleObjectInfo(), AsyncLoadManager::kPreloadPriority, delay,
                            AsyncLoadManager::kNoDueTime, -1);
    return call.Return();
}

SCRIPT_FUNCTION(PreLoad) { return ReturnNamesResource(call); }
SCRIPT_FUNCTION(PreloadAsync) { return ReturnNamesResource(call); }

// Asks for the present state and starts no load, unlike Load and ResourceGetName. An address that
// was refused is asked about as an empty handle.
SCRIPT_FUNCTION(ResourceIsLoaded) { return call.ReturnBool(ResourceArgument(call, 1).IsLoaded()); }

SCRIPT_FUNCTION(Unload) {
    const HandleBase handle = ResourceArgument(call, 1);
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    // The tests run from left to right, so UnloadHandle is reached only with a cache and a handle
    // that names something. All three failures share one report.
    if (!cache || handle.IsEmpty() || !cache->UnloadHandle(handle))
        call.Report(0, nullptr, "%s could not be unloaded", call.ResourceText(1, handle).c_str());
    return call.Return();
}

SCRIPT_FUNCTION(UnloadAll) {
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        cache->UnloadAll();
    return call.Return();
}

// Loads the object if needed and then sets or clears the record's dirty flag. It is the same flag
// that Create sets on a cached object and that a bundle clears when it writes a created entry, so
// the mark does not outlast such a save.
SCRIPT_FUNCTION(ResourceSetNonPurgable) {
    const HandleBase handle = ResourceArgument(call, 1);
    HandleObjectInfo* const info = LoadedRecord(handle);
    const bool keep = call.ToBool(2);
    if (!info)
        call.ReportNotLoaded(1, handle);
    else
        info->SetDirty(keep);
    return call.Return();
}

SCRIPT_FUNCTION(ResourceAdvancePreloadBatch) {
    // Only a missing argument stands for 1. An explicit nil is not missing and goes through
    // ToInt32 like any other value.
    AdvancePreloadBatchNumber(call.IsNone(1) ? 1 : call.ToInt32(1));
    return call.Return();
}

// ---- Saving, reverting, copying, deleting, creating ---------------------------

SCRIPT_FUNCTION(Save) {
    const HandleBase handle = ResourceArgument(call, 1);
    // Only an empty handle is reported here. When the save itself fails, the script just gets
    // false.
    if (handle.IsEmpty()) {
        call.Report(0, nullptr, "the argument names no resource");
        return call.ReturnBool(false);
    }
    return call.ReturnBool(handle.Save());
}

SCRIPT_FUNCTION(Revert) {
    const HandleBase handle = ResourceArgument(call, 1);
    // The second argument is optional. When it is missing or empty, the resource is reverted
    // without any condition.
    const String locationText = call.ToText(2);
    if (handle.IsEmpty()) {
        call.Report(0, nullptr, "the argument names no resource");
        return call.ReturnBool(false);
    }
    if (locationText.empty())
        return call.ReturnBool(handle.Revert());
    const ResourceAddress location = ResourceAddress::ConstructFromString(locationText);
    const int32_t type = location.GetType();
    // These three types name no concrete location that could be looked up, so the answer is false
    // before any search.
    if (type == eResourceAddress_None || type == eResourceAddress_Locator || type == eResourceAddress_QbCache)
        return call.ReturnBool(false);
    // The location is only a condition: it must exist, but Revert is not told about it. A script
    // therefore cannot choose the source of the revert with it.
    return call.ReturnBool(ResourceConcreteLocation::FindByAddress(location) && handle.Revert());
}

// Copies one resource to another address. Typed resources are copied by the object cache and
// others byte by byte. Both texts must pass the containment test first, and a refused source ends
// the call before the destination is parsed.
SCRIPT_FUNCTION(ResourceCopy) {
    ResourceAddressString source, dest;
    if (!ParseContained(call, call.ToText(1), eResourceAddress_Locator, source) ||
        !ParseContained(call, call.ToText(2), eResourceAddress_Locator, dest) ||
        source.mType == eResourceAddress_None || dest.mType == eResourceAddress_None)
        return call.ReturnBool(false);
    // A resource copied onto itself, typed or not, is left as it is.
    if (NameOneResource(source, dest))
        return call.ReturnBool(true);
    // The source name alone decides the type. The destination's extension plays no part in
    // choosing between the two ways of copying.
    MetaClassDescription* const type = FindDescriptionForName(source.GetResourceName());
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (type && cache) {
        // The object cache copies into concrete folders: a logical destination
        // is named in the folder that holds its location.
        if (dest.mType == eResourceAddress_Logical) {
            // A logical address without a root parent has no folder to write to, so the copy fails
            // here. Otherwise the destination is built again from the root's type and the same
            // resource name.
            const ResourceAddress& root = dest.GetRootParent();
            if (root.GetType() == eResourceAddress_None)
                return call.ReturnBool(false);
            dest = ResourceAddressString(root.GetType(), dest.GetResourceName(), &root);
        }
        // The handle is asked for with the type found above, and an empty handle ends the copy
        // before the cache is told to copy anything.
        const HandleBase handle = cache->GetHandle(ResourceAddress::ConstructFromParsed(source), type);
        return call.ReturnBool(!handle.IsEmpty() && cache->CopyResource(handle, dest));
    }
    return call.ReturnBool(CopyResourceBytes(source, dest));
}

// Deletes through the cache, so the handle's record is dealt with along with the resource. A
// handle can have a record and still refer to nothing, hence the separate test for presence.
SCRIPT_FUNCTION(ResourceDelete) {
    HandleBase handle = ResourceArgument(call, 1);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    const bool present = info && info->IsPresentOrLocatable();
    if (!present || !cache) {
        call.Report(0, nullptr, "no such resource to delete");
        return call.ReturnBool(false);
    }
    return call.ReturnBool(cache->DeleteResource(handle));
}

// Makes a new object of the type that the name implies. A cache address leaves it in memory,
// marked dirty; any other address needs a location, where a resource is created and the object
// saved into it.
SCRIPT_FUNCTION(Create) {
    ResourceAddressString parsed;
    // With the cache as default type, a name given without a location makes an object that lives
    // in the cache.
    if (!ParseContained(call, call.ToText(1), eResourceAddress_QbCache, parsed))
        return call.ReturnBool(false);
    const ResourceAddress address = ResourceAddress::ConstructFromParsed(parsed);
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache)
        return call.ReturnBool(false);
    // The test asks the object cache alone, and a record without an object does not count as
    // existing.
    if (ObjectCacheHas(address)) {
        call.Error("a resource of that name exists");
        return call.ReturnBool(false);
    }
    const String& name = parsed.GetResourceName();
    // An address that parsed to nothing or to a locator does not say where the object belongs, so
    // it gets no type and ends in the error below.
    MetaClassDescription* const type =
        parsed.mType == eResourceAddress_None || parsed.mType == eResourceAddress_Locator
            ? nullptr
            : FindDescriptionForName(name);
    if (!type) {
        call.Error("no resource type can be made from that address");
        return call.ReturnBool(false);
    }
    // Every type, dialogs included, is made through its description here; a
    // dialog's own construction takes over once dialogs register one.
    void* const object = type->New();
    if (!object)
        return call.ReturnBool(false);
    // The operation takes a pointer to a String that is not const, so it gets a copy and not the
    // parsed name. The object has its name before the cache or a save sees it.
    String nameText = name;
    PerformMetaOperationDefault(object, type, nullptr, eMetaOpSetObjectName, &nameText);

    if (parsed.mType == eResourceAddress_QbCache) {
        const HandleBase handle = cache->AddCachedObject(address, object, type);
        // There is no file behind this object, and the dirty flag marks that its content is saved
        // nowhere.
        if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
            info->SetDirty(true);
        return call.ReturnBool(true);
    }
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindHolding(address);
    if (!location) {
        // The object has not been given to the cache yet, so it must be freed here, through the
        // type that made it. Once AddCachedObject has been called, this function no longer deletes
        // it.
        type->Delete(object);
        call.Report(0, nullptr, "no location holds the address");
        return call.ReturnBool(false);
    }
    Ptr<DataStream> stream;
    // Creates the resource in its location before the save, and the stream is let go again without
    // anything written to it here.
    location->Create(stream, name, kResourceOpenWrite);
    const HandleBase handle = cache->AddCachedObject(address, object, type);
    if (!stream)
        return call.ReturnBool(false);
    stream = nullptr;   // the save opens its own stream
    return call.ReturnBool(handle.Save());
}

// ---- Queries and enumeration ---------------------------------------------------

SCRIPT_FUNCTION(ResourceExists) {
    // Stays false for an argument that is neither a table nor a name, and for text that fails the
    // containment test.
    bool exists = false;
    if (call.IsTable(1)) {
        // A table counts as existing when it stands for a script object; neither the cache nor a
        // location is asked.
        exists = call.GetScriptObject(1, true) != nullptr;
    } else if (call.IsName(1)) {
        ResourceAddress address;
        // A Symbol carries no text to check, so it skips the containment test that a string has to
        // pass.
        if (call.IsSymbol(1)) {
            address = ResourceAddress::ConstructFromSymbol(call.GetSymbol(1));
        } else {
            ResourceAddressString parsed;
            if (ParseContained(call, call.ToText(1), eResourceAddress_Locator, parsed))
                address = ResourceAddress::ConstructFromParsed(parsed);
        }
        // A cache address exists only while the cache holds its object. Other addresses are
        // answered by the location that holds them, without loading the resource.
        if (address.GetType() == eResourceAddress_QbCache) {
            exists = ObjectCacheHas(address);
        } else if (address.GetType() != eResourceAddress_None) {
            const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindHolding(address);
            exists = location && location->HasResource(address.GetResourceName());
        }
    }
    return call.ReturnBool(exists);
}

// Loads the resource in order to name it, so asking for the name of an unloaded resource costs a
// load. A failed load and an object outside any location share one report.
SCRIPT_FUNCTION(ResourceGetName) {
    HandleObjectInfo* const info = LoadedRecord(ResourceArgument(call, 1));
    const Ptr<ResourceConcreteLocation> location = info ? info->GetLocation() : nullptr;
    if (!location) {
        call.Report(0, nullptr, "the resource has no object in a location");
        return call.ReturnNil();
    }
    String name;
    // The record holds the name as a Symbol, and the location is asked for the text that belongs
    // to it.
    location->GetResourceName(name, info->GetName());
    return call.ReturnText(name);
}

SCRIPT_FUNCTION(ResourceAddressGetResourceName) {
    // Works on the text alone: nothing is looked up, so the name of a resource that does not exist
    // is returned too.
    const String name = ResourceAddressString::ConstructFromText(call.ToDisplayText(1)).GetResourceName();
    if (name.empty()) {
        call.Report(0, nullptr, "the address names no resource");
        return call.ReturnNil();
    }
    return call.ReturnText(name);
}

SCRIPT_FUNCTION(ResourceResolveAddressToConcreteLocationID) {
    // Finds the location that holds the address without asking whether the resource is in it. The
    // answer is the location's name as a Symbol.
    const Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation::FindHolding(ResourceAddress::ConstructFromString(call.ToDisplayText(1)));
    if (!location) {
        call.Report(0, nullptr, "no location holds the address");
        return call.ReturnNil();
    }
    return call.ReturnSymbol(location->GetName());
}

// The set's element type decides what the script gets: texts here, and Symbols in
// ResourceGetSymbols.
SCRIPT_FUNCTION(ResourceGetNames) { return ReturnAllNames<ResourceNameSet>(call, &GetAllResourceNames); }

SCRIPT_FUNCTION(ResourceGetSymbols) { return ReturnAllNames<ResourceSymbolSet>(call, &GetAllResourceSymbols); }

SCRIPT_FUNCTION(ResourceLocationGetNames) {
    // Mind the pairing: GetResourceNameStrings fills a set of texts, while GetResourceNames, used
    // by the function below, fills a set of Symbols.
    return ReturnLocationNames<ResourceNameSet>(call, &ResourceLogicalLocation::GetResourceNameStrings);
}

SCRIPT_FUNCTION(ResourceLocationGetSymbols) {
    return ReturnLocationNames<ResourceSymbolSet>(call, &ResourceLogicalLocation::GetResourceNames);
}

// ---- Kept for scripts written for other builds; they do nothing here ----------

SCRIPT_FUNCTION(SaveAsJSON) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(ResourceResolveURLToConcrete) { return call.ReturnNil(); }
SCRIPT_FUNCTION(ResourceGetURL) { return call.ReturnNil(); }
SCRIPT_FUNCTION(ResourceGetURLAsLocal) {
    call.Report(0, nullptr, "%s", "");
    return call.ReturnNil();
}
// Gives the arguments back, so a script that uses the result in place of its argument goes on
// working.
SCRIPT_FUNCTION(ResourceOpenUser) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(ResourceSetLoadingCall) { return call.Return(); }
SCRIPT_FUNCTION(ResourceSaveManifest) { return call.Return(); }
SCRIPT_FUNCTION(ResourceLoadManifest) { return call.Return(); }
SCRIPT_FUNCTION(ResourceGetLoadingCall) { return call.ReturnText(""); }

// Each entry repeats the name of a function defined above. A new function has to be added here as
// well to be part of the Resource collection.
SCRIPT_COLLECTION(Resource,
    SCRIPT_ENTRY(Load),
    SCRIPT_ENTRY(LoadWithEncryptionKey),
    SCRIPT_ENTRY(_LoadAsync),
    SCRIPT_ENTRY(PreLoad),
    SCRIPT_ENTRY(PreloadAsync),
    SCRIPT_ENTRY(ResourceIsLoaded),
    SCRIPT_ENTRY(Unload),
    SCRIPT_ENTRY(UnloadAll),
    SCRIPT_ENTRY(ResourceSetNonPurgable),
    SCRIPT_ENTRY(ResourceAdvancePreloadBatch),
    SCRIPT_ENTRY(Save),
    SCRIPT_ENTRY(Revert),
    SCRIPT_ENTRY(ResourceCopy),
    SCRIPT_ENTRY(ResourceDelete),
    SCRIPT_ENTRY(Create),
    SCRIPT_ENTRY(ResourceExists),
    SCRIPT_ENTRY(ResourceGetName),
    SCRIPT_ENTRY(ResourceAddressGetResourceName),
    SCRIPT_ENTRY(ResourceResolveAddressToConcreteLocationID),
    SCRIPT_ENTRY(ResourceGetNames),
    SCRIPT_ENTRY(ResourceGetSymbols),
    SCRIPT_ENTRY(ResourceLocationGetNames),
    SCRIPT_ENTRY(ResourceLocationGetSymbols),
    SCRIPT_ENTRY(SaveAsJSON),
    SCRIPT_ENTRY(ResourceResolveURLToConcrete),
    SCRIPT_ENTRY(ResourceGetURL),
    SCRIPT_ENTRY(ResourceGetURLAsLocal),
    SCRIPT_ENTRY(ResourceOpenUser),
    SCRIPT_ENTRY(ResourceSetLoadingCall),
    SCRIPT_ENTRY(ResourceSaveManifest),
    SCRIPT_ENTRY(ResourceLoadManifest),
    SCRIPT_ENTRY(ResourceGetLoadingCall))
