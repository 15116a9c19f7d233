/*
 * Describes the agent map to the meta system, finds the project's map through the preferences, and
 * answers lookups and edits on its entries. Lookups by agent go through one linear search that
 * compares each entry's own name, not its map key, and edits that may create an entry share one
 * find-or-add step. Guide and style idle lookups turn a stored name into a resource handle. The
 * free functions at the end put the dialogs' translation service ahead of the project's map.
 */
#include "GameEngine/acting/AgentMap.h"

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

// The definitions that match the header's extern declarations; they belong in one source file
// only.
ENGINE_MAP_CLASSES(, String, AgentMap::AgentMapEntry, std::less<String>)
template struct MapMeta<String, AgentMap::AgentMapEntry, std::less<String>>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void AgentMap::AgentMapEntry::BuildMetaClassDescription(MetaClassDescription& description) {
    // Static, so that the descriptions handed over below still exist after this function returns.
    static MetaMemberDescription members[5];
    MetaClassDescription* const text = GetMetaClassDescription<String>();
    MetaClassDescription* const names = GetMetaClassDescription<Set<String>>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mzName", META_MEMBER_OFFSET(AgentMapEntry, mzName), 0, text},
        {"mzActor", META_MEMBER_OFFSET(AgentMapEntry, mzActor), 0, text},
        {"mazModels", META_MEMBER_OFFSET(AgentMapEntry, mazModels), 0, names},
        {"mazGuides", META_MEMBER_OFFSET(AgentMapEntry, mazGuides), 0, names},
        {"mazStyleIdles", META_MEMBER_OFFSET(AgentMapEntry, mazStyleIdles), 0, names},
    };
    // One count serves both arrays in the call below, so a field added to the layout needs a
    // larger member array too.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void AgentMap::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription agents{};
    description.mpExt = kExtension;
    ContainerMeta::SetMember(agents, "maAgents", META_MEMBER_OFFSET(AgentMap, maAgents), 0,
                             GetMetaClassDescription<AgentEntryMap>());
    description.AddMember(&agents);
}
#pragma GCC diagnostic pop

namespace {

using NameSet = AgentMap::NameSet;
using Entry = AgentMap::AgentMapEntry;

// Used for models in every lookup, and for guides and style idles only when an add checks for
// duplicates.
bool SameNameIgnoringCase(const String& a, const String& b) { return a.EqualsNoCase(b); }
bool SameBytes(const String& a, const String& b) { return a == b; }

template <class Same>
bool HasName(const NameSet& names, const String& name, Same same) {
    for (const String& held : names)
        if (same(held, name))
            return true;
    return false;
}

// The name after `previous` in set order (the first when `previous` is
// empty); empty at the end or when `previous` is absent.
template <class Same>
String NextName(const NameSet& names, const String& previous, Same same) {
    if (names.empty())
        return String();
    if (previous.empty())
        return *names.begin();
    // Stops at the first match, so the comparison decides where the walk resumes. With "Bob" and
    // "bob" held and case ignored, a previous name of "bob" matches "Bob" first and the answer is
    // "bob" again.
    for (auto it = names.begin(); it != names.end(); ++it)
        if (same(*it, previous)) {
            ++it;
            return it == names.end() ? String() : *it;
        }
    return String();
}

// The first entry after the one named `previousAgent` (from the first when
// empty) whose set, as `setOf` picks it, holds the name.
template <class SetOf, class Same>
String NextAgentWith(const AgentMap::AgentEntryMap& agents, const String& name, const String& previousAgent,
                     SetOf setOf, Same same) {
    auto it = agents.begin();
    if (!previousAgent.empty()) {
        // The previous agent is only a position: its entry need not hold the name being searched
        // for. An agent that is not in the map ends the walk instead of restarting it.
        while (it != agents.end() && !it->second.mzName.EqualsLowerCase(previousAgent))
            ++it;
        if (it == agents.end())
            return String();
        // Steps past the previous agent, which would otherwise be returned again.
        ++it;
    }
    for (; it != agents.end(); ++it)
        if (HasName(setOf(it->second), name, same))
            return it->second.mzName;
    return String();
}

const NameSet& ModelsOf(const Entry& entry) { return entry.mazModels; }
const NameSet& GuidesOf(const Entry& entry) { return entry.mazGuides; }
const NameSet& StyleIdlesOf(const Entry& entry) { return entry.mazStyleIdles; }

// The first name of the set that does (or does not) contain `mark`.
String FirstNameMarked(const NameSet& names, const char* mark, bool bMarked) {
    const String text(mark);
    for (const String& name : names)
        if (name.Contains(text) == bMarked)
            return name;
    return String();
}

// A guide names its file: the file name, with the style guide extension in
// place of its own.
Handle<StyleGuide> GuideHandle(const String& guide) {
    String file = guide.GetFileName();
    file.RemoveExtension();
    // Tested before the new extension goes on, since afterwards an empty name would no longer look
    // empty and would be made into an address.
    if (file.empty())
        return Handle<StyleGuide>();
    file.SetExtension(StyleGuide::kExtension);
    return Handle<StyleGuide>(ResourceAddress::ConstructFromString(file));
}

// Unlike a guide, a style idle keeps the extension it is stored with; only the folder part is
// dropped.
Handle<PropertySet> StyleIdleSetHandle(const String& styleIdle) {
    const String file = styleIdle.GetFileName();
    if (file.empty())
        return Handle<PropertySet>();
    return Handle<PropertySet>(ResourceAddress::ConstructFromString(file));
}

constexpr const char* kDash = "-";
constexpr const char* kBodyMark = "-BODY";

// One flag for the whole process, not one for each map. If the preference later names another map,
// that handle is returned without a load being asked for here.
bool gProjectAgentMapLoaded = false;

} // namespace

// Acting commands ask for the map for every word they read: the name is
// parsed into an address again only when the preference changes.
Handle<AgentMap> AgentMap::GetProjectAgentMap() {
    static const Symbol key(kPreferenceKey);
    static String lastName;
    static ResourceAddress lastAddress;
    PropertySet* const preferences = GetPreferences();
    const String* const name = preferences ? preferences->FindKeyValueAs<String>(key) : nullptr;
    // Leaves before the flag is touched, so calls made while the preference is still unset do not
    // use up the one load.
    if (!name || name->empty())
        return Handle<AgentMap>();
    // The remembered name starts empty and an empty preference has already returned, so the first
    // call to get here always parses.
    if (*name != lastName) {
        lastAddress = ResourceAddress::ConstructFromString(*name);
        lastName = *name;
    }
    Handle<AgentMap> map(lastAddress);
    if (!gProjectAgentMapLoaded) {
        // Set before the load, so a load that fails is not tried again by the next call.
        gProjectAgentMapLoaded = true;
        map.EnsureLoaded();
    }
    return map;
}

// Compares the name inside each entry because the key can differ from it in case or in text.
// Returns a position rather than a pointer so that removal can erase it; the end position means no
// match.
AgentMap::AgentEntryMap::const_iterator AgentMap::FindEntryPosition(const String& agent) const {
    auto it = maAgents.begin();
    while (it != maAgents.end() && !it->second.mzName.EqualsLowerCase(agent))
        ++it;
    return it;
}

const AgentMap::AgentMapEntry* AgentMap::FindEntry(const String& agent) const {
    const auto it = FindEntryPosition(agent);
    return it == maAgents.end() ? nullptr : &it->second;
}

AgentMap::AgentMapEntry* AgentMap::FindEntry(const String& agent) {
    // Casting const away is allowed here because this overload runs on a map that is not const.
    return const_cast<AgentMapEntry*>(static_cast<const AgentMap*>(this)->FindEntry(agent));
}

// When several entries share an actor, the first in key order wins.
String AgentMap::ActorToAgent(const String& actor) const {
    for (const auto& [key, entry] : maAgents)
        if (entry.mzActor.EqualsLowerCase(actor))
            return entry.mzName;
    return String();
}

// Lets a caller rule out longer text without a search, since a match that ignores case still needs
// equal length. Zero for a map without entries.
size_t AgentMap::GetLongestActorName() const {
    size_t longest = 0;
    for (const auto& [key, entry] : maAgents)
        longest = std::max(longest, entry.mzActor.size());
    return longest;
}

// An empty answer can mean an unknown agent or an entry that has no actor set.
String AgentMap::AgentToActor(const String& agent) const {
    const AgentMapEntry* const entry = FindEntry(agent);
    return entry ? entry->mzActor : String();
}

// Symbols are made from the actor text as it is stored, one for each entry visited until one
// matches.
String AgentMap::ActorSymbolToAgent(Symbol actor) const {
    for (const auto& [key, entry] : maAgents)
        if (Symbol(entry.mzActor) == actor)
            return entry.mzName;
    return String();
}

// Adds the map keys, not the entries' own names, and keeps whatever the set already holds.
void AgentMap::CollectAgentNames(NameSet& out) const {
    for (const auto& [key, entry] : maAgents)
        out.insert(key);
}

String AgentMap::ModelToNextAgent(const String& model, const String& previousAgent) const {
    return NextAgentWith(maAgents, model, previousAgent, ModelsOf, SameNameIgnoringCase);
}

String AgentMap::GuideToNextAgent(const String& guide, const String& previousAgent) const {
    return NextAgentWith(maAgents, guide, previousAgent, GuidesOf, SameBytes);
}

String AgentMap::StyleIdleToNextAgent(const String& styleIdle, const String& previousAgent) const {
    return NextAgentWith(maAgents, styleIdle, previousAgent, StyleIdlesOf, SameBytes);
}

String AgentMap::AgentToNextModel(const String& agent, const String& previousModel) const {
    const AgentMapEntry* const entry = FindEntry(agent);
    return entry ? NextName(entry->mazModels, previousModel, SameNameIgnoringCase) : String();
}

String AgentMap::AgentToNextGuide(const String& agent, const String& previousGuide) const {
    const AgentMapEntry* const entry = FindEntry(agent);
    return entry ? NextName(entry->mazGuides, previousGuide, SameBytes) : String();
}

String AgentMap::AgentToNextStyleIdle(const String& agent, const String& previousStyleIdle) const {
    const AgentMapEntry* const entry = FindEntry(agent);
    return entry ? NextName(entry->mazStyleIdles, previousStyleIdle, SameBytes) : String();
}

void AgentMap::CollectModels(const String& agent, std::vector<String>& out) const {
    const AgentMapEntry* const entry = FindEntry(agent);
    if (!entry)
        return;
    // Goes over the set directly instead of stepping by name, so two models that differ only in
    // case are each listed and the loop always ends.
    for (const String& model : entry->mazModels) {
        if (model.empty())
            return;
        out.push_back(model);
    }
}

void AgentMap::CollectAgentsOfModel(const String& model, std::vector<String>& out) const {
    for (const auto& [key, entry] : maAgents) {
        if (!HasName(entry.mazModels, model, SameNameIgnoringCase))
            continue;
        // An empty answer means the end in the step walk, so the list ends here too, even if later
        // entries use the model.
        if (entry.mzName.empty())
            return;
        out.push_back(entry.mzName);
    }
}

Handle<StyleGuide> AgentMap::GetBaseGuide(const String& agent) const {
    const AgentMapEntry* const entry = FindEntry(agent);
    return entry ? GuideHandle(FirstNameMarked(entry->mazGuides, kDash, false)) : Handle<StyleGuide>();
}

Handle<StyleGuide> AgentMap::GetDashedGuide(const String& agent) const {
    const AgentMapEntry* const entry = FindEntry(agent);
    return entry ? GuideHandle(FirstNameMarked(entry->mazGuides, kDash, true)) : Handle<StyleGuide>();
}

Handle<PropertySet> AgentMap::GetStyleIdleSet(const String& agent) const {
    const AgentMapEntry* const entry = FindEntry(agent);
    // Only the exact text "-BODY" counts as the mark: a name with another dash, or with "-body",
    // is still taken as the ordinary set.
    return entry ? StyleIdleSetHandle(FirstNameMarked(entry->mazStyleIdles, kBodyMark, false))
                 : Handle<PropertySet>();
}

Handle<PropertySet> AgentMap::GetBodyStyleIdleSet(const String& agent) const {
    const AgentMapEntry* const entry = FindEntry(agent);
    return entry ? StyleIdleSetHandle(FirstNameMarked(entry->mazStyleIdles, kBodyMark, true))
                 : Handle<PropertySet>();
}

// Searches by name ignoring case before it touches the keys, so an edit for "bill" reaches an
// existing "Bill" entry instead of making a second one.
AgentMap::AgentMapEntry& AgentMap::FindOrAddEntry(const String& agent) {
    if (AgentMapEntry* const entry = FindEntry(agent))
        return *entry;
    // A key of that text whose entry names another agent takes the name back.
    AgentMapEntry& entry = maAgents[agent];
    // A new entry starts with a blank name, and lookups by agent would not find it by its key
    // alone.
    entry.mzName = agent;
    return entry;
}

// Replaces the agent's earlier actor. Other entries with the same actor keep it, so a lookup by
// actor still answers with the first of them.
void AgentMap::SetActor(const String& actor, const String& agent) { FindOrAddEntry(agent).mzActor = actor; }

// Relies on the set alone to drop repeats, without the check that ignores case which guides and
// style idles get.
void AgentMap::AddModel(const String& model, const String& agent) { FindOrAddEntry(agent).mazModels.insert(model); }

bool AgentMap::AddGuide(const String& guide, const String& agent) {
    const AgentMapEntry* const found = FindEntry(agent);
    // With "Bill.style" held, adding "bill.style" is refused. An agent without an entry has
    // nothing to compare, so the add goes on and creates one.
    if (found && HasName(found->mazGuides, guide, SameNameIgnoringCase))
        return false;
    FindOrAddEntry(agent).mazGuides.insert(guide);
    return true;
}

bool AgentMap::AddStyleIdle(const String& styleIdle, const String& agent) {
    const AgentMapEntry* const found = FindEntry(agent);
    if (found && HasName(found->mazStyleIdles, styleIdle, SameNameIgnoringCase))
        return false;
    FindOrAddEntry(agent).mazStyleIdles.insert(styleIdle);
    return true;
}

template <class Clear>
void AgentMap::ForAgentOrAll(const String& agent, Clear clear) {
    // An empty name reaches every entry, while an unknown name reaches none. Callers must
    // therefore check for an empty name themselves if they mean a single agent.
    if (agent.empty()) {
        for (auto& [key, entry] : maAgents)
            clear(entry);
    } else if (AgentMapEntry* const entry = FindEntry(agent)) {
        clear(*entry);
    }
}

// Like the other clears, this empties one field and keeps the entry, so the agent stays in the
// map.
void AgentMap::ClearActor(const String& agent) {
    ForAgentOrAll(agent, [](AgentMapEntry& entry) { entry.mzActor.clear(); });
}

void AgentMap::ClearModels(const String& agent) {
    ForAgentOrAll(agent, [](AgentMapEntry& entry) { entry.mazModels.clear(); });
}

void AgentMap::ClearGuides(const String& agent) {
    ForAgentOrAll(agent, [](AgentMapEntry& entry) { entry.mazGuides.clear(); });
}

void AgentMap::ClearStyleIdles(const String& agent) {
    ForAgentOrAll(agent, [](AgentMapEntry& entry) { entry.mazStyleIdles.clear(); });
}

void AgentMap::RemoveAgent(const String& agent) {
    // An empty name removes all entries, not just one without a name.
    if (agent.empty()) {
        maAgents.clear();
        return;
    }
    const auto it = FindEntryPosition(agent);
    if (it != maAgents.end())
        maAgents.erase(it);
}

// Guides and style idles are left out, so editing them does not change the result. The running
// value passes from one text to the next, which makes the order of entries and models count.
uint32_t AgentMap::ComputeChecksum() const {
    uint32_t crc = 0;
    const auto fold = [&crc](const String& text) {
        if (!text.empty())
            crc = Crc32(crc, text.data(), text.size());
    };
    for (const auto& [key, entry] : maAgents) {
        fold(entry.mzName);
        fold(entry.mzActor);
        for (const String& model : entry.mazModels)
            fold(model);
    }
    return crc;
}

// An installed service has the last word: if it answers empty, the project's map is not tried.
String TranslateActorToAgent(const String& actor) {
    if (ActorAgentService* const dialogs = Service<ActorAgentService>::Get())
        return dialogs->ActorToAgentName(actor);
    const Handle<AgentMap> held = AgentMap::GetProjectAgentMap();
    const AgentMap* const map = held.Get();
    return map && map->HasEntries() ? map->ActorToAgent(actor) : String();
}

bool IsMappedActor(const String& actor) {
    if (ActorAgentService* const dialogs = Service<ActorAgentService>::Get())
        return dialogs->IsActorName(actor);
    const Handle<AgentMap> held = AgentMap::GetProjectAgentMap();
    const AgentMap* const map = held.Get();
    // The test is on the agent name found, so an actor whose entry has a blank agent name counts
    // as not mapped.
    return map && map->HasEntries() && !map->ActorToAgent(actor).empty();
}

// There is no fallback to the project's map, because its entries have no field that marks an actor
// as acting only.
bool IsActionActorName(const String& actor) {
    ActorAgentService* const dialogs = Service<ActorAgentService>::Get();
    return dialogs && dialogs->IsActionActor(actor);
}
