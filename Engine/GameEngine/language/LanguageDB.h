#pragma once

// The language database of one project ("landb"): its lines (LanguageRes)
// by full language id, the localisation registry of their tags, and the
// further (project, database) pairs whose ids it also holds. It owns its
// database id (UID::Owner) and hands out its lines' local indices
// (UID::Generator).
//
// A language id packs three fields: bits 31-21 the project id (1..2047),
// bits 20-12 the database id (1..511), bits 11-0 the local index (1..4095);
// 0 is no id.
//
// A database read from a stream joins the list of registered databases
// once; destroying it takes it out. Every lookup of a language id or a line
// name searches that list from its head, skipping disabled databases, and a
// lookup that reports its database moves it to the head, so the list is in
// order of last use. A copy is not in the list. Main thread, unlocked.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/DelimitedText.h"
#include "GameEngine/containers/LocalizationRegistry.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/String.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResProxy.h"
#include "GameEngine/meta/LocalizeInfo.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class ResourceConcreteLocation;

// One (project, database) id pair.
class ProjectDatabaseIDPair {
public:
    uint32_t mProjectID = 0;
    int32_t mDBID = 0;
};

class LanguageDB : public UID::Owner, public UID::Generator, public ListNode<LanguageDB, 0> {
public:
    static constexpr const char* kExtension = "landb";
    // mFlags: the database is skipped by every lookup.
    static constexpr uint32_t kFlagDisabled = 0x1;
    // An alias chain followed to its end stops after this many steps (a
    // cycle would never end), at the entry it reached.
    static constexpr int32_t kMaxAliasSteps = 32;

    static constexpr uint32_t kProjectShift = 21;
    static constexpr uint32_t kDatabaseShift = 12;
    static constexpr uint32_t kMaxProjectID = 2047;
    static constexpr uint32_t kMaxDatabaseID = 511;
    static constexpr uint32_t kMaxLocalIndex = 4095;

    struct SplitParts {
        uint32_t mProjectID = 0;
        uint32_t mDatabaseID = 0;
        uint32_t mLocalIndex = 0;
    };

    static constexpr uint32_t ComposeID(uint32_t project, uint32_t database, uint32_t index) {
        return (project << kProjectShift) | ((database & kMaxDatabaseID) << kDatabaseShift) | (index & kMaxLocalIndex);
    }
    static constexpr SplitParts SplitID(uint32_t id) {
        return {id >> kProjectShift, (id >> kDatabaseShift) & kMaxDatabaseID, id & kMaxLocalIndex};
    }
    static constexpr bool IsValidProjectID(uint32_t id) { return id >= 1 && id <= kMaxProjectID; }
    static constexpr bool IsValidDatabaseID(uint32_t id) { return id >= 1 && id <= kMaxDatabaseID; }
    static constexpr bool IsValidLocalIndex(uint32_t id) { return id >= 1 && id <= kMaxLocalIndex; }

    // Empty: owner id -1, next index 1, the current project's id, no flags.
    LanguageDB();
    // Copies every member; the copy is not registered and builds its own mask.
    LanguageDB(const LanguageDB& other);
    LanguageDB& operator=(const LanguageDB& other);
    ~LanguageDB() override;

    // Both bases answer with the whole database.
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    // ComposeID(current project, own database id, index).
    uint32_t MakeID(uint32_t index) const;
    // True for 0, or when an expanded (project, database) pair spans the id.
    // The database's own pair is not tested.
    bool ContainsID(uint32_t id) const;

    LanguageRes* FindLocal(uint32_t id);
    // The first entry in id order with that resource name, respectively alias.
    LanguageRes* FindLocalByResName(Symbol name);
    LanguageRes* FindLocalByAlias(uint32_t id);
    // The entry whose id is the name's decimal stem, else the first whose
    // animation or voice file has the name; null for an empty name.
    LanguageRes* FindLocalByName(const String& name);
    // With `all` every non-zero id; otherwise only the ids ContainsID denies.
    void CollectIDs(Set<int32_t>& ids, bool all) const;
    // {0, 0}, then with includeExpanded one range per expanded pair.
    void AppendIDRanges(DCArray<Range>& ranges, bool includeExpanded) const;
    // Empties the entries and the registry; the next index is 1 again.
    void Clear();

    // The entry of that id, made empty when missing (content tools).
    LanguageRes& AddLanguageRes(uint32_t id);
    // A new entry under the generator's next index, named `resName`.
    LanguageRes& AddLine(Symbol resName);
    // FindLocalByResName, as content tools call it.
    LanguageRes* FindLanguageRes(Symbol name) { return FindLocalByResName(name); }

    // Appends the database at the tail of the list once / takes it out.
    void Register();
    void Unregister();
    bool IsRegistered() const { return mbRegistered; }
    bool IsDisabled() const { return (mFlags.mFlags & kFlagDisabled) != 0; }

    // The master registry "MasterLocalizationRegistry.locreg" when it loads,
    // else the database's own.
    const LocalizationRegistry& GetRegistry();
    // Built on the first call from the game language and GetRegistry, then
    // kept, even when the game language changes later.
    const LocalizeInfo& GetLanguageMask();

    // ---- Over the registered databases --------------------------------------------

    // The entry of the id: the home database (same database and project
    // id), else the first whose expanded ranges span it, else any. With
    // followAlias an alias is followed one step, or to the end of its chain
    // (at most kMaxAliasSteps) when the dialogs allow endless chains.
    // `outDatabase` (optional) receives the database of the result, which
    // then moves to the head of the list.
    static LanguageRes* FindLanguageRes(uint32_t id, LanguageDB** outDatabase, bool followAlias);
    // The first registered database's entry of that name; failing that,
    // the per-language database files of the game language (listed once,
    // until ForgetLanguageFileNames), loaded one by one. One alias step.
    static LanguageRes* FindLanguageResByResName(Symbol name, LanguageDB** outDatabase, bool followAlias);
    // FindLocalByName in each registered database; no files are searched.
    static LanguageRes* FindLanguageResByName(const String& name, LanguageDB** outDatabase, bool followAlias);
    static LanguageDB* FindDatabase(int32_t databaseID, bool skipDisabled);
    static LanguageDB* FindDatabaseByAlias(uint32_t id);
    static void CollectDatabasesHolding(uint32_t id, DCArray<LanguageDB*>& out, bool skipDisabled);
    // lower(base without extension) + "_" + lower(language) + ".landb".
    static String GetLanguageFileName(const String& base, const String& language);
    // Drops the kept names of the per-language files (a game is restored).
    static void ForgetLanguageFileNames();
    // Head to tail.
    static std::vector<LanguageDB*> GetRegisteredDatabases();

    // Operation 75: the default finish, then a database being read is
    // registered and builds its mask.
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* stream);

    Map<uint32_t, LanguageRes> mLanguageResources;
    LocalizationRegistry mRegistry;
    Flags mFlags;
    uint32_t mProjectID = 0;
    DCArray<ProjectDatabaseIDPair> mExpandedIDRanges;

private:
    // The indexes of FindLocal and FindLocalByResName, rebuilt when stale.
    // Every change of the entries that this class makes marks them stale,
    // and so does a change of the entries' count; code that changes the map
    // in another way calls MarkIndexStale. A name changed in place through
    // a found entry is noticed when that entry is found under its old name.
    bool IsIndexCurrent() const { return !mbIndexStale && mIndexedCount == mLanguageResources.size(); }
    void RefreshIndex();

public:
    void MarkIndexStale();

private:
    struct RegisteredNames;
    static RegisteredNames& NameIndex();
    // The first enabled registered database's entry of that name, through
    // the index of all registered names; null when none holds it.
    static LanguageRes* FindRegisteredByResName(Symbol name, LanguageDB*& outHolder);

    // The entries of the database's own project and database id by local
    // index (as they were when indexed); the others by id.
    std::vector<LanguageRes*> mOwnEntries;
    uint32_t mOwnProjectID = 0;
    uint32_t mOwnDatabaseID = 0;
    std::unordered_map<uint32_t, LanguageRes*> mEntriesByID;
    std::unordered_map<uint64_t, LanguageRes*> mEntriesByName;   // the first of each name
    size_t mIndexedCount = 0;
    bool mbIndexStale = true;
    bool mbRegistered = false;
    bool mbMaskBuilt = false;
    LocalizeInfo mLanguageMask;
};

// The project's source of database ids ("lanreg").
class LanguageRegister : public UID::Generator {
public:
    static constexpr const char* kExtension = "lanreg";
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }
};

// The register the preference "Language Register Name" names; empty when
// the preferences or the key are missing.
Handle<LanguageRegister> GetLanguageRegister();

// ---- The game language ---------------------------------------------------------------

// "english": where a language name is empty.
String GetDefaultLanguageName();
// Stores the lower-cased name in "Game Language" when a resource patch set
// of that name exists, else "english"; nothing when the name is the stored
// value already.
void SetGameLanguage(const String& name);
// "project_lang.prop" with "Language Register Name" = "register.lanreg" and
// "Language Sync-- Enable New System for Project" = true.
void CreateDefaultLanguageProjectProperties(ResourceConcreteLocation& location);

ENGINE_CLASS_TYPE_NAME(ProjectDatabaseIDPair);
ENGINE_CLASS_TYPE_NAME(LanguageDB);
ENGINE_CLASS_TYPE_NAME(LanguageRegister);

// An id range: "min", "max".
template <>
struct MetaClassBuilder<Range> {
    static void Build(MetaClassDescription& description);
};

// "mProjectID", "mDBID".
template <>
struct MetaClassBuilder<ProjectDatabaseIDPair> {
    static void Build(MetaClassDescription& description);
};

// Extension "landb": the owner's and the generator's base entries, then
// "mLanguageResources", "mRegistry", "mFlags", "mProjectID" and
// "mExpandedIDRanges"; operations 74 (the member-wise serializer) and 75.
template <>
struct MetaClassBuilder<LanguageDB> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

// Extension "lanreg": the generator's base entry.
template <>
struct MetaClassBuilder<LanguageRegister> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

ENGINE_MAP_CLASSES(extern, uint32_t, LanguageRes, std::less<uint32_t>)
extern template struct MapMeta<uint32_t, LanguageRes, std::less<uint32_t>>;
extern template class DCArray<Range>;
extern template struct DCArrayMeta<Range>;
extern template class DCArray<ProjectDatabaseIDPair>;
extern template struct DCArrayMeta<ProjectDatabaseIDPair>;
