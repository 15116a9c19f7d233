#pragma once

// The language database of one project ("landb"): its lines (LanguageRes)
// by id, the localisation registry of their tags, and the project and
// database id pairs it was expanded from. It owns an id (UID::Owner) and
// hands out its lines' ids (UID::Generator).
//
// A database read from a stream joins the list of loaded databases once and
// resolves its lines for the game's language; destroying it takes it out.
// "lang" handles and LanguageResProxy find their lines among the loaded
// databases, in the order they joined. A copy is not in the list. Main
// thread.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/LocalizationRegistry.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>
#include <span>

// One (project, database) id pair.
class ProjectDatabaseIDPair {
public:
    uint32_t mProjectID = 0;
    int32_t mDBID = 0;
};

class LanguageDB : public UID::Owner, public UID::Generator {
public:
    static constexpr const char* kExtension = "landb";

    LanguageDB() = default;
    // Copies every member and the set-up mark, not the membership of the
    // list of loaded databases.
    LanguageDB(const LanguageDB& other);
    LanguageDB& operator=(const LanguageDB& other);
    // Drops every line.
    void Clear() { mLanguageResources.clear(); }
    // Leaves the list of loaded databases when it is in it.
    ~LanguageDB() override;

    // Both bases answer with the whole database.
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    // The line of that id, made empty when missing.
    LanguageRes& AddLanguageRes(uint32_t id);
    // A new line under the next id of the database's generator, named
    // `resName` (the name a "lang" handle finds it by).
    LanguageRes& AddLine(Symbol resName);
    LanguageRes* FindLanguageRes(uint32_t id);
    // The line whose resource name is `name`, or null.
    LanguageRes* FindLanguageRes(Symbol name);

    // Appends the database to the list of loaded databases, once. A line of
    // it whose lookup failed before it came is looked up afresh when next
    // asked for.
    void JoinLoadedDatabases();
    // Once per database: every line resolved for what the player's settings
    // ask (the game language, English when it names none, and the tags of
    // the enabled patch sets in this database's registry).
    void SetUpLoaded();
    // The line of that id, or of that resource name, in the first loaded
    // database that has it; null when none does.
    static LanguageRes* FindLoadedLanguageRes(uint32_t id);
    static LanguageRes* FindLoadedLanguageRes(Symbol name);
    // In the order they joined.
    static std::span<LanguageDB* const> GetLoadedDatabases();

    // Operation 75: the default finish, then a database being read joins the
    // list and is set up.
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* stream);

    Map<uint32_t, LanguageRes> mLanguageResources;
    LocalizationRegistry mRegistry;
    Flags mFlags;
    uint32_t mProjectID = 0;
    DCArray<ProjectDatabaseIDPair> mExpandedIDRanges;

private:
    bool mbInLoadedList = false;
    bool mbSetUp = false;
};

// The LocalizeInfo word the player's settings ask for: the "Game Language"
// (English when it names none) and the tags, known to the registry, of the
// enabled patch sets.
uint32_t GetWantedLocalization(const LocalizationRegistry& registry);

// A dialog node's reference to a line of the loaded language databases;
// id 0 names none. Only the id is stored; the rest is read from the line.
class LanguageResProxy {
public:
    int32_t mLangID = 0;

    // The line's text, or the empty String when no loaded database has it.
    String GetText() const;
    // The line's speaker text, empty as GetText is.
    String GetPrefix() const;
    // The line's flag word (LanguageLineFlag bits); none without the line.
    Flags GetFlags() const;
    bool HasFlag(LanguageLineFlag flag) const { return (GetFlags().mFlags & flag) != 0; }

private:
    const LanguageRes* FindLine() const;
};

ENGINE_CLASS_TYPE_NAME(ProjectDatabaseIDPair);
ENGINE_CLASS_TYPE_NAME(LanguageDB);
ENGINE_CLASS_TYPE_NAME(LanguageResProxy);

// Member mID: the line's id, 0 for none; operations 15 (never fails) and 23
// (the line's text).
template <>
struct MetaClassBuilder<LanguageResProxy> {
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

ENGINE_MAP_CLASSES(extern, uint32_t, LanguageRes, std::less<uint32_t>)
extern template struct MapMeta<uint32_t, LanguageRes, std::less<uint32_t>>;
extern template class DCArray<ProjectDatabaseIDPair>;
extern template struct DCArrayMeta<ProjectDatabaseIDPair>;
