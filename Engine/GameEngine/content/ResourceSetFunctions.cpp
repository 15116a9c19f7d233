// Script functions over resource sets: creation, mappings, enabling, queries,
// and the hand-over of description tables to the resource framer.

#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/content/ResourceRoots.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <map>
#include <utility>
#include <vector>

namespace {

// The set named by argument 1 and the flag word's bit; an unknown set is
// reported and answers nothing.
int ReturnSetFlag(const ScriptCall& call, uint32_t flag) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(call.GetSymbol(1));
    if (!set) {
        call.Error("no resource set of that name");
        return call.Return();
    }
    // A single bit is asked for, so any non-zero result means it is set.
    return call.ReturnBool((set->GetFlags() & flag) != 0);
}

// Every value of a table (keys ignored) as a set of texts; empty for anything else.
void ReadTextSet(const ScriptCall& call, int slot, Set<String>& out) {
    // The new value replaces what an earlier pair may have stored. Duplicates collapse: a table of
    // "a", "b", "a" gives two texts.
    out.clear();
    call.ForEachPair(slot, [&](int, int value) { out.insert(call.ToDisplayText(value)); });
}

using Configuration = ResourceFramer::ResourceLocationConfiguration;

// Ties a script key to the text member it fills. With a table for each value type, a new
// description field needs only one more row, in the table whose conversion suits it.
struct TextField {
    const char* mpName;
    String Configuration::*mpField;
};
const TextField kTextFields[] = {
    {"name", &Configuration::name},
    {"setName", &Configuration::setName},
    {"descriptionFilenameOverride", &Configuration::descriptionFilenameOverride},
    {"logicalName", &Configuration::logicalName},
    {"logicalDestination", &Configuration::logicalDestination},
    {"localDir", &Configuration::localDir},
    {"enableMode", &Configuration::enableMode},
    {"version", &Configuration::version},
    {"gameDataName", &Configuration::gameDataName},
    {"gameDataEnableMode", &Configuration::gameDataEnableMode},
};

// Same pairing for members read with ToInt32.
struct IntegerField {
    const char* mpName;
    int32_t Configuration::*mpField;
};
const IntegerField kIntegerFields[] = {
    {"priority", &Configuration::priority},
    {"descriptionPriority", &Configuration::descriptionPriority},
    {"gameDataPriority", &Configuration::gameDataPriority},
};

// Same pairing for members read with ToBool.
struct FlagField {
    const char* mpName;
    bool Configuration::*mpField;
};
const FlagField kFlagFields[] = {
    {"localDirIncludeBase", &Configuration::localDirIncludeBase},
    {"localDirRecurse", &Configuration::localDirRecurse},
};

// Same pairing for members that take a nested table, read through ReadTextSet.
struct TextSetField {
    const char* mpName;
    Set<String> Configuration::*mpField;
};
const TextSetField kTextSetFields[] = {
    {"localDirIncludeOnly", &Configuration::localDirIncludeOnly},
    {"localDirExclude", &Configuration::localDirExclude},
    {"gameDataArchives", &Configuration::gameDataArchives},
};

// One pair of a description table into the record when the key is a string
// that is one of the field names, compared byte for byte. A number key is
// never read as text: that would change the key under the table walk.
void ReadConfigurationField(const ScriptCall& call, int keySlot, int valueSlot, Configuration& record) {
    if (!call.IsStringValue(keySlot))
        return;
    const String key = call.ToText(keySlot);
    // The four tables are searched in turn without stopping at a match, since a key stands in just
    // one of them. A key found in none is ignored without a report, so a misspelt field leaves the
    // record's initial value in place.
    for (const TextField& field : kTextFields)
        if (key == field.mpName)
            record.*field.mpField = call.ToDisplayText(valueSlot);
    for (const IntegerField& field : kIntegerFields)
        if (key == field.mpName)
            record.*field.mpField = call.ToInt32(valueSlot);
    for (const FlagField& field : kFlagFields)
        if (key == field.mpName)
            record.*field.mpField = call.ToBool(valueSlot);
    for (const TextSetField& field : kTextSetFields)
        if (key == field.mpName)
            ReadTextSet(call, valueSlot, record.*field.mpField);
}

} // namespace

SCRIPT_FUNCTION(ResourceSetCreate) {
    // Anything that is not a name becomes the empty symbol, so a wrong type and an empty name meet
    // in the one argument error below.
    const Symbol name = call.IsName(1) ? call.GetSymbol(1) : Symbol();
    const int32_t priority = call.ToInt32(2);
    // A call with just a name and a priority makes a dynamic set that is neither bootable nor
    // sticky.
    const bool bDynamic = call.OptBool(3, true);
    const bool bBootable = call.OptBool(4, false);
    const bool bSticky = call.OptBool(5, false);
    if (name.IsEmpty()) {
        call.ArgError(1, "no resource set name");
        return call.Return();
    }
    // Creating a set twice is not an error: the first one keeps its priority, flags and mappings,
    // and the new arguments are dropped.
    if (ResourcePatchSet::Find(name))
        return call.Return();
    // Listed from construction on; sets live until the engine ends them all.
    ResourcePatchSet* const set = new ResourcePatchSet();
    set->SetName(name);
    set->SetPriority(priority);
    // The whole flag word is assigned, not merged, so nothing remains of what the constructor put
    // there. The set is not enabled here; scripts map its locations and then call
    // ResourceSetEnable.
    set->GetFlags() = (bDynamic ? ResourcePatchSet::eFlag_Dynamic : 0u) |
                      (bBootable ? ResourcePatchSet::eFlag_Bootable : 0u) |
                      (bSticky ? ResourcePatchSet::eFlag_Sticky : 0u);
    return call.Return();
}

SCRIPT_FUNCTION(ResourceSetChangePriority) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(call.GetSymbol(1));
    const int32_t priority = call.ToInt32(2);
    // An unknown set is passed over silently, as in ResourceSetMapLocation.
    if (set)
        set->SetPriority(priority);
    return call.Return();
}

SCRIPT_FUNCTION(ResourceSetMapLocation) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(call.GetSymbol(1));
    // Scripts give the destination before the source, while AddPair takes the source first; the
    // swap below is needed.
    const Symbol destination = call.GetSymbol(2);
    const Symbol source = call.GetSymbol(3);
    if (set)
        set->AddPair(source, destination);
    return call.Return();
}

// Probing for a set is normal use, so an unknown name is a plain false with no report.
SCRIPT_FUNCTION(ResourceSetExists) { return call.ReturnBool(ResourcePatchSet::Find(call.GetSymbol(1)) != nullptr); }

SCRIPT_FUNCTION(ResourceSetEnabled) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(call.GetSymbol(1));
    // The report does not end the call: the script still gets false, where the flag queries below
    // answer nothing for an unknown set. The null test in the return is therefore needed.
    if (!set)
        call.Report(0, nullptr, "no resource set of that name");
    return call.ReturnBool(set && set->IsEnabled());
}

// These three differ only in the bit they pass; ReturnSetFlag does the lookup and the reporting.
SCRIPT_FUNCTION(ResourceSetIsBootable) { return ReturnSetFlag(call, ResourcePatchSet::eFlag_Bootable); }
SCRIPT_FUNCTION(ResourceSetIsDynamic) { return ReturnSetFlag(call, ResourcePatchSet::eFlag_Dynamic); }
SCRIPT_FUNCTION(ResourceSetIsSticky) { return ReturnSetFlag(call, ResourcePatchSet::eFlag_Sticky); }

SCRIPT_FUNCTION(ResourceSetEnable) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(call.GetSymbol(1));
    // Tells a priority that was left out from one given as 0; without this test, leaving it out
    // would overwrite the priority the set already has.
    const bool bHasPriority = !call.IsNil(2);
    const int32_t priority = call.ToInt32(2);
    // A set already enabled is left entirely alone, so a priority passed for it has no effect;
    // ResourceSetChangePriority is the call for that case.
    if (!set || set->IsEnabled())
        return call.Return();
    // The priority is set before enabling, so the set goes live with it and not with its old one.
    if (bHasPriority)
        set->SetPriority(priority);
    set->Enable(true, true);
    return call.Return();
}

SCRIPT_FUNCTION(ResourceSetDisable) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(call.GetSymbol(1));
    const bool bOverride = call.OptBool(2, false);
    if (!set) {
        call.Error("no resource set of that name");
        return call.ReturnNil();
    }
    // Nil above means there is no such set; true or false here is the answer of Disable itself.
    return call.ReturnBool(set->Disable(bOverride, nullptr));
}

SCRIPT_FUNCTION(ResourceSetResourceExists) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(call.GetSymbol(1));
    const Symbol name = call.GetSymbol(2);
    if (!set) {
        call.Error("no resource set of that name");
        return call.ReturnBool(true);
    }
    // Existence is read from the address type: any type other than eResourceAddress_None counts as
    // found.
    ResourceAddress address;
    set->GetResourceAddress(address, name);
    return call.ReturnBool(address.GetType() != eResourceAddress_None);
}

SCRIPT_FUNCTION(ResourceSetResourceGetLocationID) {
    const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(call.GetSymbol(1));
    const Symbol name = call.GetSymbol(2);
    Ptr<ResourceConcreteLocation> location;
    if (set)
        set->LocateResource(location, name);
    // One test covers two failures, an unknown set and a resource that no location of the set
    // holds; the message tells them apart.
    if (!location) {
        call.Error("%s", set ? "no location of the set holds the resource" : "no resource set of that name");
        return call.ReturnNil();
    }
    return call.ReturnSymbol(location->GetName());
}

SCRIPT_FUNCTION(ResourceSetDefaultLocation) {
    String name = call.ToText(1);
    // Location names are compared with forward slashes, as in "<User>/", so a script that passes
    // "<User>\" finds the same location.
    name.ToForwardSlashes();
    // A name that matches no location leaves the current default in place, without a report.
    if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(name)))
        SetDefaultLocation(std::move(location));
    return call.Return();
}

SCRIPT_FUNCTION(ResourceSetGetAll) {
    const String text = call.ToText(1);
    // The flags asked for are gathered into one mask; with none asked for it stays 0 and lets
    // every set through.
    uint32_t required = 0;
    if (call.OptBool(2, false))
        required |= ResourcePatchSet::eFlag_Dynamic;
    if (call.OptBool(3, false))
        required |= ResourcePatchSet::eFlag_Bootable;
    if (call.OptBool(4, false))
        required |= ResourcePatchSet::eFlag_Sticky;
    // The map sorts by Symbol, so the list comes out in that order, not in order of creation or
    // priority. A non-empty first argument leaves the map empty and yields an empty array.
    std::map<Symbol, Ptr<ResourcePatchSet>> sets;
    if (text.empty())
        ResourcePatchSet::GetAll(sets);
    std::vector<Symbol> listed;
    for (const auto& [name, set] : sets)
        if ((set->GetFlags() & required) == required)
            listed.push_back(name);
    // The names are filtered into a vector first because the array's length has to be known before
    // its elements are pushed.
    return call.ReturnArray(int32_t(listed.size()), [&](int32_t i) { call.PushSymbol(listed[size_t(i)]); });
}

SCRIPT_FUNCTION(RegisterResourceDescriptionWithEngine) {
    Configuration record;
    // Pairs go into one record in whatever order the table walk gives them, so no field may depend
    // on another having been read already.
    call.ForEachPair(1, [&](int key, int value) { ReadConfigurationField(call, key, value, record); });
    // Without a framer the description is read and then dropped, with no error to the script.
    if (ResourceFramer* const framer = ResourceFramer::Get())
        framer->AddConfiguration(record);
    return call.Return();
}

// Answers nil whatever the arguments are.
SCRIPT_FUNCTION(ResourceSetResourceGetURL) { return call.ReturnNil(); }

// Present for scripts of other builds: they give their arguments back.
SCRIPT_FUNCTION(ResourceInitializeLegacySubproject) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(ResourceInitializeSubprojects) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(ResourceInitializeWritebackCache) { return call.ReturnArguments(); }

// A new script function needs an entry here besides its definition to be part of the collection.
SCRIPT_COLLECTION(ResourceSet,
    SCRIPT_ENTRY(ResourceSetCreate),
    SCRIPT_ENTRY(ResourceSetChangePriority),
    SCRIPT_ENTRY(ResourceSetMapLocation),
    SCRIPT_ENTRY(ResourceSetExists),
    SCRIPT_ENTRY(ResourceSetEnabled),
    SCRIPT_ENTRY(ResourceSetIsBootable),
    SCRIPT_ENTRY(ResourceSetIsDynamic),
    SCRIPT_ENTRY(ResourceSetIsSticky),
    SCRIPT_ENTRY(ResourceSetEnable),
    SCRIPT_ENTRY(ResourceSetDisable),
    SCRIPT_ENTRY(ResourceSetResourceExists),
    SCRIPT_ENTRY(ResourceSetResourceGetLocationID),
    SCRIPT_ENTRY(ResourceSetDefaultLocation),
    SCRIPT_ENTRY(ResourceSetGetAll),
    SCRIPT_ENTRY(RegisterResourceDescriptionWithEngine),
    SCRIPT_ENTRY(ResourceSetResourceGetURL),
    SCRIPT_ENTRY(ResourceInitializeLegacySubproject),
    SCRIPT_ENTRY(ResourceInitializeSubprojects),
    SCRIPT_ENTRY(ResourceInitializeWritebackCache))
