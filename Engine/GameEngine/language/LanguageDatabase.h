#pragma once

// A legacy language database ("langdb"): one file per language
// ("english.langdb" and its siblings) holding its lines (LanguageResource)
// by id, and its name. One database is current; choosing it also sets the
// game language. A line is also a resource of its own, "<id>.langres",
// found in the current database. Main thread.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class ResourceConcreteLocation;
class Symbol;

class LanguageDatabase {
public:
    static constexpr const char* kExtension = "langdb";

    LanguageDatabase() = default;

    // The line of that id, or none.
    Ptr<LanguageResource> FindResource(int32_t id);
    // The first line in id order with that resource name ("<id>.langres").
    Ptr<LanguageResource> FindResourceByResName(Symbol name);
    // The first line in id order whose animation or voice file has the
    // name, or whose id is the name's leading decimal number (not 0).
    Ptr<LanguageResource> FindResourceByFileName(const String& name);
    // The summed lengths of the texts without their bracketed sections,
    // over the lines that are not silent, that are voiced when voicedOnly,
    // and whose prefix is the speaker (letter case ignored) when one is given.
    int32_t GetTextLength(const String& speaker, bool voicedOnly) const;
    void Clear() { mLanguageResources.clear(); }
    // Always none: databases make no lines at run time.
    Ptr<LanguageResource> AddResource(int32_t id);
    // Takes the line of that id out of the database (a tool operation). A
    // loaded "<id>.langres" handle lets it go first. False, changing
    // nothing, without the line, or while a counted reference or a handle
    // that cannot let go still holds it.
    bool RemoveResource(int32_t id);

    // The queries of a database kept in an SQL store, answered from the map
    // when the preference "SQL Use Only Local Database" is set; without it
    // there is no store, and they fail.
    bool ResourceExists(int32_t id) const;
    bool IsResourceModified(int32_t id) const;
    bool CommitResource(int32_t id);

    // Whether any line was changed since the marks were last cleared.
    bool IsModified() const;
    void ClearModified();

    // A copy of the current handle; empty when none.
    static Handle<LanguageDatabase> GetCurrent();
    // Makes the database of that file name current, unless it is already.
    // One that loads also sets the game language to the name without its
    // extension; one that does not stays current but changes nothing else.
    // The process locale is never touched: text case is folded by the
    // engine itself.
    static void SetCurrent(const String& name);
    // Marks the current handle's record unchanged and lets it go.
    static void ClearCurrent();
    // The language whose character rules the current database's texts use:
    // its base name when it is one of the seven the databases come in
    // besides English, else "english". Kept for the text layer; never given
    // to the C library.
    static const String& GetTextLocaleName();
    // Clears the current database's modified marks; nothing without one.
    static void ClearCurrentModified();
    // Engine shutdown: no database is current.
    static void Shutdown();

    // mName without its extension.
    String GetLanguageName() const;

    Map<int32_t, LanguageResource> mLanguageResources;
    String mName;
};

// "Game Language Database" of the preferences, created as "english.langdb"
// when missing; empty without preferences.
String GetGameLanguageDatabaseName();
// Whether a "*.langdb" resource has that name (letter case ignored).
bool IsGameLanguageDatabaseAvailable();
// "project_language.prop": "Game Language Database" = "English.langdb",
// "System Language" and "Game Language" = "English".
void CreateDefaultLanguageDatabaseProperties(ResourceConcreteLocation& location);

ENGINE_CLASS_TYPE_NAME(LanguageDatabase);

// Extension "langdb": "mLanguageResources", "mName"; operations 74 (the
// member-wise serializer) and 16 (succeeds doing nothing).
template <>
struct MetaClassBuilder<LanguageDatabase> {
    static void Build(MetaClassDescription& description);
};

ENGINE_MAP_CLASSES(extern, int32_t, LanguageResource, std::less<int32_t>)
extern template struct MapMeta<int32_t, LanguageResource, std::less<int32_t>>;
