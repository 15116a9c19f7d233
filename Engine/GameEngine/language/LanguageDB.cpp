/*
 * Finds localized lines by id, resource name or file name across the language databases, which
 * link themselves into one shared list. Each database keeps a lazily built index of pointers into
 * its own resource map, and a second index joins the resource names of all registered databases.
 * Stale marks and a generation counter tell when either must be rebuilt, so code that adds or
 * drops entries has to call MarkIndexStale. A lookup that asks for the database also moves it to
 * the head of the list, which changes what later first-match searches meet first. Loading a
 * database registers it, and destroying it takes it out.
 */
#include "GameEngine/language/LanguageDB.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/content/LocalizePreferences.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/LanguageServices.h"
#include "GameEngine/language/LanguageText.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>

ENGINE_MAP_CLASSES(, uint32_t, LanguageRes, std::less<uint32_t>)
template struct MapMeta<uint32_t, LanguageRes, std::less<uint32_t>>;
template class DCArray<Range>;
template struct DCArrayMeta<Range>;
template class DCArray<ProjectDatabaseIDPair>;
template struct DCArrayMeta<ProjectDatabaseIDPair>;

namespace {

// Built on the first call, so a database created during static initialization already finds the
// list.
LinkedList<LanguageDB, 0>& Registered() {
    static LinkedList<LanguageDB, 0> list;
    return list;
}

} // namespace

// The registered databases' resource names: the one database and entry
// holding each, or no database for a name several hold. Rebuilt when a
// database joins or leaves the list or marks its index stale.
struct LanguageDB::RegisteredNames {
    struct Holder {
        // Both pointers are null when more than one database holds the name. They point into live
        // databases, so they are valid only while the two generations below agree.
        LanguageDB* mpDatabase = nullptr;
        LanguageRes* mpEntry = nullptr;
    };
    // The counters start apart, which forces a build on the first lookup.
    uint64_t mGeneration = 1;
    uint64_t mBuiltGeneration = 0;
    std::unordered_map<uint64_t, Holder> mHolders;
};

LanguageDB::RegisteredNames& LanguageDB::NameIndex() {
    static RegisteredNames index;
    return index;
}

LanguageRes* LanguageDB::FindRegisteredByResName(Symbol name, LanguageDB*& outHolder) {
    RegisteredNames& index = NameIndex();
    LinkedList<LanguageDB, 0>& list = Registered();
    if (index.mBuiltGeneration != index.mGeneration) {
        // Every index is refreshed before any is read, because a registered database that rebuilds
        // raises the generation. With two stale databases, 5 becomes 7 here, and 7 is what gets
        // recorded below; recording it earlier would make the next lookup build everything again.
        for (LanguageDB* db = list.GetHead(); db; db = list.Next(db))
            db->RefreshIndex();
        index.mHolders.clear();
        for (LanguageDB* db = list.GetHead(); db; db = list.Next(db))
            for (const auto& [crc, res] : db->mEntriesByName) {
                // The first database to bring a name takes the slot and a second one empties it. A
                // third finds a null database there, which also differs from itself, so the slot
                // stays empty.
                const auto [slot, added] = index.mHolders.try_emplace(crc, RegisteredNames::Holder{db, res});
                if (!added && slot->second.mpDatabase != db)
                    slot->second = RegisteredNames::Holder{};
            }
        index.mBuiltGeneration = index.mGeneration;
    }
    const auto found = index.mHolders.find(name.GetCRC());
    // A name missing from the index ends the search without a walk over the list.
    if (found == index.mHolders.end())
        return nullptr;
    const RegisteredNames::Holder holder = found->second;
    // The stored name is compared again because an entry renamed since the build is still filed
    // under its old checksum.
    if (holder.mpDatabase && holder.mpEntry->mResName == name) {
        // The index covers disabled databases too. When the only holder is disabled the answer is
        // null, as no other database has the name.
        if (holder.mpDatabase->IsDisabled())
            return nullptr;
        outHolder = holder.mpDatabase;
        return holder.mpEntry;
    }
    // Several hold it, or an entry was renamed in place: the first in the list.
    for (LanguageDB* db = list.GetHead(); db; db = list.Next(db))
        if (!db->IsDisabled())
            if (LanguageRes* const res = db->FindLocalByResName(name)) {
                outHolder = db;
                return res;
            }
    return nullptr;
}

namespace {

// The names of the game language's database files, listed on the first
// lookup by name that the registered databases cannot answer.
struct LanguageFileNames {
    // A flag of its own, so that a search that found no files also counts as done and is not
    // repeated.
    bool mbListed = false;
    std::vector<Symbol> mNames;
};

LanguageFileNames& KeptFileNames() {
    static LanguageFileNames names;
    return names;
}

const std::vector<Symbol>& ListLanguageFileNames() {
    LanguageFileNames& kept = KeptFileNames();
    if (kept.mbListed)
        return kept.mNames;
    kept.mbListed = true;
    // For the language "english" the mask is "*_english." followed by the database extension, the
    // form GetLanguageFileName produces. The list keeps the language it was made with until
    // ForgetLanguageFileNames.
    const String mask = String("*_") + GetGameLanguage() + "." + LanguageDB::kExtension;
    ResourceNameSet names;
    GetAllResourceNames(names, &mask);
    for (const String& name : names)
        kept.mNames.push_back(Symbol(name));
    return kept.mNames;
}

// Reorders the shared list, so it must not run in the middle of a walk that goes on afterwards;
// the callers return at once or have left their loop.
void MoveToHead(LanguageDB* database) {
    LinkedList<LanguageDB, 0>& list = Registered();
    if (!database->IsRegistered() || list.GetHead() == database)
        return;
    list.Remove(database);
    list.PushFront(database);
}

// Gives the result its database and puts that database at the head, when
// the caller asked for it.
LanguageRes* Report(LanguageRes* res, LanguageDB* holder, LanguageDB** outDatabase) {
    // Without outDatabase the order of the list is left alone, so asking for the database is more
    // than an extra output. A failed search sets it to null.
    if (outDatabase) {
        *outDatabase = res ? holder : nullptr;
        if (res && holder)
            MoveToHead(holder);
    }
    return res;
}

// The three passes, without aliases.
LanguageRes* FindByID(uint32_t id, LanguageDB** outDatabase) {
    const LanguageDB::SplitParts parts = LanguageDB::SplitID(id);
    LinkedList<LanguageDB, 0>& list = Registered();
    // First pass: the database whose own project and database numbers are encoded in the id.
    for (LanguageDB* db = list.GetHead(); db; db = list.Next(db)) {
        if (db->IsDisabled() || db->miUniqueID != int32_t(parts.mDatabaseID) || db->mProjectID != parts.mProjectID)
            continue;
        if (LanguageRes* const res = db->FindLocal(id))
            return Report(res, db, outDatabase);
        // Only the first database that matches is asked; if it lacks the line, the search goes on
        // with the next pass.
        break;
    }
    // Second pass: the first enabled database whose expanded ranges cover the id, again only that
    // one. An id of 0 counts as covered by every database.
    for (LanguageDB* db = list.GetHead(); db; db = list.Next(db)) {
        if (db->IsDisabled() || !db->ContainsID(id))
            continue;
        if (LanguageRes* const res = db->FindLocal(id))
            return Report(res, db, outDatabase);
        break;
    }
    // Last pass: every enabled database in list order, whatever numbers the id carries.
    for (LanguageDB* db = list.GetHead(); db; db = list.Next(db))
        if (!db->IsDisabled())
            if (LanguageRes* const res = db->FindLocal(id))
                return Report(res, db, outDatabase);
    return Report(nullptr, nullptr, outDatabase);
}

// Without a dialog service the answer is no, and aliases are followed for a single step.
bool AllowsEndlessAliasChain() {
    const LanguageDialogService* const dialogs = Service<LanguageDialogService>::Get();
    return dialogs && dialogs->AllowsEndlessAliasChain();
}

// Step by step, so that a cycle ends: one step, or with `endless` up to
// kMaxAliasSteps, stopping at an entry without alias.
LanguageRes* FollowAlias(LanguageRes* res, LanguageDB** outDatabase, bool endless) {
    // With A aliased to B and B to C, one step gives B and the endless form gives C. A cycle stops
    // after kMaxAliasSteps at whichever entry it has reached. An alias to a missing line gives
    // null, not the line that carried the alias.
    for (int32_t step = 0; res && res->mIDAlias != 0 && step < LanguageDB::kMaxAliasSteps; ++step) {
        if (outDatabase)
            *outDatabase = nullptr;
        res = FindByID(res->mIDAlias, outDatabase);
        if (!endless)
            break;
    }
    return res;
}

} // namespace

// ---- One database -------------------------------------------------------------------

LanguageDB::LanguageDB() : mProjectID(uint32_t(EngineProcess::GetProjectID())) {}

// The copy gets a fresh list node and is not registered. The indexes are left out because they
// point into the other database's entries, and the built language mask is not taken over either.
LanguageDB::LanguageDB(const LanguageDB& other)
    : UID::Owner(other),
      UID::Generator(other),
      ListNode<LanguageDB, 0>(),
      mLanguageResources(other.mLanguageResources),
      mRegistry(other.mRegistry),
      mFlags(other.mFlags),
      mProjectID(other.mProjectID),
      mExpandedIDRanges(other.mExpandedIDRanges) {}

LanguageDB& LanguageDB::operator=(const LanguageDB& other) {
    if (this == &other)
        return *this;
    UID::Owner::operator=(other);
    UID::Generator::operator=(other);
    mLanguageResources = other.mLanguageResources;
    mRegistry = other.mRegistry;
    mFlags = other.mFlags;
    mProjectID = other.mProjectID;
    mExpandedIDRanges = other.mExpandedIDRanges;
    // The old entries have been replaced, so pointers in this index and in the shared one no
    // longer hold. Registration is not part of the assignment: a registered target stays in the
    // list.
    MarkIndexStale();
    return *this;
}

// Leaves the list while the members still exist and makes the shared name index drop its pointers
// to them.
LanguageDB::~LanguageDB() { Unregister(); }

MetaClassDescription* LanguageDB::GetMetaClassDescription() const { return ::GetMetaClassDescription<LanguageDB>(); }

uint32_t LanguageDB::MakeID(uint32_t index) const {
    // Uses the running process's project number, not mProjectID, which may have come from a loaded
    // or copied database.
    return ComposeID(uint32_t(EngineProcess::GetProjectID()), uint32_t(miUniqueID), index);
}

// Looks only at the expanded ranges, not at the database's own number. The ranges run from local
// index 1 to kMaxLocalIndex, both included, so an id with local index 0 lies in none of them.
bool LanguageDB::ContainsID(uint32_t id) const {
    if (id == 0)
        return true;
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges) {
        const uint32_t first = ComposeID(pair.mProjectID, uint32_t(pair.mDBID), 1);
        const uint32_t last = ComposeID(pair.mProjectID, uint32_t(pair.mDBID), kMaxLocalIndex);
        if (id >= first && id <= last)
            return true;
    }
    return false;
}

// A registered database also outdates the shared name index; one outside the list has no entries
// there.
void LanguageDB::MarkIndexStale() {
    mbIndexStale = true;
    if (mbRegistered)
        ++NameIndex().mGeneration;
}

void LanguageDB::RefreshIndex() {
    if (IsIndexCurrent())
        return;
    mOwnEntries.clear();
    // The numbers used for this build are kept, so that FindLocal splits ids the same way the
    // entries were sorted.
    mOwnProjectID = mProjectID;
    mOwnDatabaseID = uint32_t(miUniqueID);
    mEntriesByID.clear();
    mEntriesByName.clear();
    mEntriesByName.reserve(mLanguageResources.size());
    for (auto& [id, res] : mLanguageResources) {
        const SplitParts parts = SplitID(id);
        if (parts.mProjectID == mOwnProjectID && parts.mDatabaseID == mOwnDatabaseID) {
            // Ids of this database go into an array indexed by local index, and the rest into a
            // hash map. If local index 7 comes first, the array grows to 8 slots and the gaps stay
            // null.
            if (mOwnEntries.size() <= parts.mLocalIndex)
                mOwnEntries.resize(parts.mLocalIndex + 1, nullptr);
            mOwnEntries[parts.mLocalIndex] = &res;
        } else {
            mEntriesByID.emplace(id, &res);
        }
        if (!res.mResName.IsEmpty())
            mEntriesByName.emplace(res.mResName.GetCRC(), &res);   // the first of a name stays
    }
    mIndexedCount = mLanguageResources.size();
    mbIndexStale = false;
    // The rebuilt name table may differ from what the shared index took from it, so that index has
    // to be built again as well.
    if (mbRegistered)
        ++NameIndex().mGeneration;
}

LanguageRes* LanguageDB::FindLocal(uint32_t id) {
    RefreshIndex();
    const SplitParts parts = SplitID(id);
    // An id with this database's own numbers can only be in the array, so a miss there is final
    // and the hash map is not asked.
    if (parts.mProjectID == mOwnProjectID && parts.mDatabaseID == mOwnDatabaseID)
        return parts.mLocalIndex < mOwnEntries.size() ? mOwnEntries[parts.mLocalIndex] : nullptr;
    const auto found = mEntriesByID.find(id);
    return found == mEntriesByID.end() ? nullptr : found->second;
}

LanguageRes* LanguageDB::FindLocalByResName(Symbol name) {
    if (name.IsEmpty())
        return nullptr;
    // Two attempts: if the entry found no longer bears the name, the index is rebuilt and asked
    // once more. The limit keeps entries that share a checksum from causing an endless loop.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        RefreshIndex();
        const auto found = mEntriesByName.find(name.GetCRC());
        if (found == mEntriesByName.end())
            return nullptr;
        if (found->second->mResName == name)
            return found->second;
        MarkIndexStale();   // renamed in place: look again
    }
    return nullptr;
}

// Walks all entries in map order, since aliases are not indexed. An id of 0 would match the first
// entry without an alias.
LanguageRes* LanguageDB::FindLocalByAlias(uint32_t id) {
    for (auto& [key, res] : mLanguageResources)
        if (res.mIDAlias == id)
            return &res;
    return nullptr;
}

LanguageRes* LanguageDB::FindLocalByName(const String& name) {
    if (name.empty())
        return nullptr;
    const size_t dot = name.find_last_of('.');
    const String stem = dot == String::npos ? name : String(name, 0, dot);
    char* end = nullptr;
    // A file name such as "1234.wav" is first tried as line id 1234. The whole stem must be
    // digits: "12ab" stops at the "a" and goes to the file search, as does a number that is no
    // line here.
    const unsigned long number = std::strtoul(stem.c_str(), &end, 10);
    if (number != 0 && end && *end == '\0')
        if (LanguageRes* const res = FindLocal(uint32_t(number)))
            return res;
    const Symbol file(name);
    // The full name, extension included, is compared with the animation and voice names. Handles
    // are tested for emptiness first, so a line without either is passed over.
    for (auto& [key, res] : mLanguageResources)
        if ((!res.mhAnimation.IsEmpty() && res.mhAnimation.GetObjectName() == file) ||
            (!res.mhVoiceData.IsEmpty() && res.mhVoiceData.GetObjectName() == file))
            return &res;
    return nullptr;
}

void LanguageDB::CollectIDs(Set<int32_t>& ids, bool all) const {
    for (const auto& [key, res] : mLanguageResources) {
        // With `all`, every id but 0 is collected; otherwise only the ids outside the expanded
        // ranges. Id 0 drops out there too, because ContainsID accepts it.
        if (all ? res.mID != 0 : !ContainsID(res.mID))
            ids.insert(int32_t(res.mID));
    }
}

void LanguageDB::AppendIDRanges(DCArray<Range>& ranges, bool includeExpanded) const {
    // The range 0 to 0 is always added, in line with ContainsID, which treats id 0 as contained.
    // Existing ranges in the array are kept.
    ranges.PushBack(Range{0, 0});
    if (!includeExpanded)
        return;
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges)
        ranges.PushBack(Range{int32_t(ComposeID(pair.mProjectID, uint32_t(pair.mDBID), 1)),
                              int32_t(ComposeID(pair.mProjectID, uint32_t(pair.mDBID), kMaxLocalIndex))});
}

void LanguageDB::Clear() {
    mLanguageResources.clear();
    mRegistry.Clear();
    Reset();
    // The index still points at the entries just destroyed, so it must not be used before it is
    // rebuilt.
    MarkIndexStale();
}

// An id already present returns its existing entry with its contents; only a new id creates one.
LanguageRes& LanguageDB::AddLanguageRes(uint32_t id) {
    LanguageRes& res = mLanguageResources[id];
    res.mID = id;
    MarkIndexStale();
    return res;
}

LanguageRes& LanguageDB::AddLine(Symbol resName) {
    LanguageRes& res = AddLanguageRes(uint32_t(NextID(true)));
    // Setting the name after the entry was marked stale is fine, as the index is not rebuilt until
    // the next lookup. Code that renames an entry later should mark the index stale itself.
    res.mResName = resName;
    return res;
}

void LanguageDB::Register() {
    if (mbRegistered)
        return;
    // Joins at the end, so databases already in the list win the first-match searches.
    Registered().PushBack(this);
    mbRegistered = true;
    ++NameIndex().mGeneration;
    // A line asked for before its database came failed; it can be found now.
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return;
    // For each named line, the handle registry is asked for the resource of that name. Only one
    // that failed to load and has no object is reset, so loaded resources are untouched.
    for (const auto& [id, res] : mLanguageResources) {
        if (res.mResName.IsEmpty())
            continue;
        HandleBase handle;
        registry->Find(handle, ResourceAddress::ConstructFromSymbol(res.mResName));
        HandleObjectInfo* const info = handle.GetHandleObjectInfo();
        if (info && info->HasFlags(eHandleFlag_LoadFailed) && !info->GetObject())
            info->ResetLoadState();
    }
}

void LanguageDB::Unregister() {
    if (!mbRegistered)
        return;
    Registered().Remove(this);
    mbRegistered = false;
    // Raised directly, because MarkIndexStale skips the shared index once mbRegistered is false.
    ++NameIndex().mGeneration;
}

const LocalizationRegistry& LanguageDB::GetRegistry() {
    static const Symbol kMasterRegistry("MasterLocalizationRegistry.locreg");
    // The master registry is used when it can be loaded; without a handle registry, or if the load
    // gives nothing, the database's own registry serves instead.
    if (!HandleObjectInfoRegistry::Get())
        return mRegistry;
    const Handle<LocalizationRegistry> master(kMasterRegistry);
    const LocalizationRegistry* const loaded = master.Get();
    return loaded ? *loaded : mRegistry;
}

const LocalizeInfo& LanguageDB::GetLanguageMask() {
    // Built on the first request and then kept, so a later change of preferences does not by
    // itself alter the mask.
    if (!mbMaskBuilt) {
        SetLocalizeInfoFromPreferences(mLanguageMask, GetRegistry(), GetPreferences());
        mbMaskBuilt = true;
    }
    return mLanguageMask;
}

// ---- Over the registered databases ------------------------------------------------

LanguageRes* LanguageDB::FindLanguageRes(uint32_t id, LanguageDB** outDatabase, bool followAlias) {
    LanguageRes* const res = FindByID(id, outDatabase);
    // Only this lookup by id can follow a chain of aliases, if the dialog service allows it; the
    // lookups by name take one step.
    return followAlias ? FollowAlias(res, outDatabase, AllowsEndlessAliasChain()) : res;
}

LanguageRes* LanguageDB::FindLanguageResByResName(Symbol name, LanguageDB** outDatabase, bool followAlias) {
    if (name.IsEmpty())
        return Report(nullptr, nullptr, outDatabase);
    LanguageRes* res = nullptr;
    LanguageDB* holder = nullptr;
    LinkedList<LanguageDB, 0>& list = Registered();
    res = FindRegisteredByResName(name, holder);
    // Loading files is the slow path, taken only when no registered database gives the line. It
    // needs the handle registry to load through.
    if (!res && HandleObjectInfoRegistry::Get()) {
        Set<int32_t> visited;
        // Enabled databases in the list have already been searched, so a file that turns out to
        // hold one of their ids is passed over below.
        for (LanguageDB* db = list.GetHead(); db; db = list.Next(db))
            if (!db->IsDisabled())
                visited.insert(db->miUniqueID);
        for (const Symbol file : ListLanguageFileNames()) {
            // The lock is taken per file and released at the end of each turn, before the next
            // file is loaded.
            const HandleLock<LanguageDB> lock{Handle<LanguageDB>(file)};
            LanguageDB* const db = lock.Get();   // loading registers it
            if (!db || db->IsDisabled() || visited.count(db->miUniqueID))
                continue;
            if ((res = db->FindLocalByResName(name))) {
                holder = db;
                break;
            }
        }
    }
    // Reported before aliases are followed, so the holder moves to the head even when the alias
    // then leads to another database.
    Report(res, holder, outDatabase);
    return followAlias ? FollowAlias(res, outDatabase, false) : res;
}

LanguageRes* LanguageDB::FindLanguageResByName(const String& name, LanguageDB** outDatabase, bool followAlias) {
    LanguageRes* res = nullptr;
    LanguageDB* holder = nullptr;
    LinkedList<LanguageDB, 0>& list = Registered();
    for (LanguageDB* db = list.GetHead(); db && !res; db = list.Next(db))
        if (!db->IsDisabled() && (res = db->FindLocalByName(name)))
            holder = db;
    Report(res, holder, outDatabase);
    return followAlias ? FollowAlias(res, outDatabase, false) : res;
}

LanguageDB* LanguageDB::FindDatabase(int32_t databaseID, bool skipDisabled) {
    LinkedList<LanguageDB, 0>& list = Registered();
    // Several databases may share a number; the first in the current list order is returned.
    for (LanguageDB* db = list.GetHead(); db; db = list.Next(db))
        if (db->miUniqueID == databaseID && !(skipDisabled && db->IsDisabled()))
            return db;
    return nullptr;
}

LanguageDB* LanguageDB::FindDatabaseByAlias(uint32_t id) {
    LinkedList<LanguageDB, 0>& list = Registered();
    // Disabled databases are searched too, unlike in the line lookups.
    for (LanguageDB* db = list.GetHead(); db; db = list.Next(db))
        if (db->FindLocalByAlias(id))
            return db;
    return nullptr;
}

// Appends to `out` without clearing it. The test is whether the database really has an entry for
// the id, not whether its ranges cover it.
void LanguageDB::CollectDatabasesHolding(uint32_t id, DCArray<LanguageDB*>& out, bool skipDisabled) {
    LinkedList<LanguageDB, 0>& list = Registered();
    for (LanguageDB* db = list.GetHead(); db; db = list.Next(db))
        if (!(skipDisabled && db->IsDisabled()) && db->FindLocal(id))
            out.PushBack(db);
}

String LanguageDB::GetLanguageFileName(const String& base, const String& language) {
    // "Menu.txt" with "English" becomes "menu_english." plus the database extension. Lowering the
    // case comes last, so it covers base, language and extension alike.
    String name = base;
    name.RemoveExtension();
    name += "_";
    name += language;
    name += ".";
    name += kExtension;
    name.ToLower();
    return name;
}

// Resets the list and its flag together, so the next search that needs it lists the files again,
// for the language then in use.
void LanguageDB::ForgetLanguageFileNames() { KeptFileNames() = LanguageFileNames(); }

// Returns a copy of the list, so the caller can look up, register or unregister databases while
// going through it. It does not own them.
std::vector<LanguageDB*> LanguageDB::GetRegisteredDatabases() {
    std::vector<LanguageDB*> databases;
    LinkedList<LanguageDB, 0>& list = Registered();
    for (LanguageDB* db = list.GetHead(); db; db = list.Next(db))
        databases.push_back(db);
    return databases;
}

int32_t LanguageDB::SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* stream) {
    // The standard finishing step runs first, so the members are complete before the database is
    // indexed and published.
    const int32_t result = MetaOperation_SerializeFinish(object, description, member, stream);
    auto* const database = static_cast<LanguageDB*>(object);
    if (database && static_cast<MetaStream*>(stream)->IsReading()) {
        // Needed besides Register, which returns early for a database that is already in the list,
        // as when it is read again.
        database->MarkIndexStale();
        database->Register();
        // Called for its effect: the mask is built now, and the returned reference is not used.
        database->GetLanguageMask();
    }
    return result;
}

// ---- Register and game language -------------------------------------------------------

MetaClassDescription* LanguageRegister::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<LanguageRegister>();
}

Handle<LanguageRegister> GetLanguageRegister() {
    PropertySet* const preferences = GetPreferences();
    String name;
    // No preferences, no such key or an empty name all give an empty handle.
    if (!preferences || !preferences->GetKeyValue<String>(Symbol("Language Register Name"), name) || name.empty())
        return Handle<LanguageRegister>();
    return Handle<LanguageRegister>(Symbol(name));
}

String GetDefaultLanguageName() { return String("english"); }

void SetGameLanguage(const String& name) {
    PropertySet* const preferences = GetPreferences();
    if (!preferences)
        return;
    String lower = name;
    lower.ToLower();
    const String current = GetGameLanguage();
    // Compared in lower case, so "French" changes nothing when "french" is set, and the preference
    // is not written again.
    if (!lower.empty() && lower == current)
        return;
    // A language without a resource patch set is replaced by the default, so an unknown name
    // stores "english". The set is looked up under the name as given, and only the stored value is
    // lowered.
    String value = ResourcePatchSet::Find(Symbol(name)) ? name : GetDefaultLanguageName();
    value.ToLower();
    preferences->SetKeyValue<String>(SettingKeys::kGameLanguage, value);
}

void CreateDefaultLanguageProjectProperties(ResourceConcreteLocation& location) {
    PropertySet defaults;
    // The same key is read by GetLanguageRegister, so the two must be changed together.
    defaults.SetKeyValue<String>(Symbol("Language Register Name"), String("register.lanreg"));
    defaults.SetKeyValue<bool>(Symbol("Language Sync-- Enable New System for Project"), true);
    LoadPropertySetFromLocation(location, String("project_lang.prop"), defaults, 0);
}

// ---- Descriptions -------------------------------------------------------------------

void MetaClassBuilder<Range>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"min", uint32_t(offsetof(Range, min)), 0, GetMetaClassDescription<int32_t>()},
        {"max", uint32_t(offsetof(Range, max)), 0, GetMetaClassDescription<int32_t>()},
    };
    // Fails the build if a row is added without room for its member.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<ProjectDatabaseIDPair>::Build(MetaClassDescription& description) {
    using P = ProjectDatabaseIDPair;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mProjectID", uint32_t(offsetof(P, mProjectID)), 0, GetMetaClassDescription<uint32_t>()},
        {"mDBID", uint32_t(offsetof(P, mDBID)), 0, GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

const MetaObjectOperations* MetaClassBuilder<LanguageDB>::GetObjectOperations() {
    return &MetaDetail::ConcreteCastOps<LanguageDB, &LanguageDB::GetMetaClassDescription,
                                        &LanguageDB::GetConcreteObject>::kTable;
}

const MetaObjectOperations* MetaClassBuilder<LanguageRegister>::GetObjectOperations() {
    return &MetaDetail::ConcreteCastOps<LanguageRegister, &LanguageRegister::GetMetaClassDescription,
                                        &LanguageRegister::GetConcreteObject>::kTable;
}

// The database is polymorphic; its members still sit at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<LanguageDB>::Build(MetaClassDescription& description) {
    using D = LanguageDB;
    static MetaOperationDescription operations[2]{};
    static MetaMemberDescription members[7];
    // A real object is needed to measure where the base classes sit, as offsetof handles only
    // members. Creating it does not put it in the list of databases.
    const D probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Owner", ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Owner*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
        {"Baseclass_UID::Generator", ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Generator*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Generator>()},
        {"mLanguageResources", uint32_t(offsetof(D, mLanguageResources)), 0,
         GetMetaClassDescription<Map<uint32_t, LanguageRes>>()},
        {"mRegistry", uint32_t(offsetof(D, mRegistry)), 0, GetMetaClassDescription<LocalizationRegistry>()},
        {"mFlags", uint32_t(offsetof(D, mFlags)), 0, GetMetaClassDescription<Flags>()},
        {"mProjectID", uint32_t(offsetof(D, mProjectID)), 0, GetMetaClassDescription<uint32_t>()},
        {"mExpandedIDRanges", uint32_t(offsetof(D, mExpandedIDRanges)), 0,
         GetMetaClassDescription<DCArray<ProjectDatabaseIDPair>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = D::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &MetaOperation_Serialize);
    // Replaces the standard finishing step with the class's own, which calls the standard one and
    // then registers what was read; without it loaded databases would not be found by the lookups.
    ContainerMeta::Install(description, operations[1], eMetaOpSerializeFinish, &LanguageDB::SerializeFinish);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<LanguageRegister>::Build(MetaClassDescription& description) {
    static MetaMemberDescription generator{};
    // Serves only to measure the base class offset, as in the database's description.
    const LanguageRegister probe;
    ContainerMeta::SetMember(generator, "Baseclass_UID::Generator",
                             ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Generator*>(&probe)),
                             MemberFlag_BaseClass, GetMetaClassDescription<UID::Generator>());
    description.AddMember(&generator);
    description.mpExt = LanguageRegister::kExtension;
}
#pragma GCC diagnostic pop
