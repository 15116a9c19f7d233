#pragma once

// A language database: the free-standing voice lines (LanguageResource) by
// id, each owned through its holder. One database is current; the game's
// switches of database or language are recorded for the loader that makes
// databases current. Main thread.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <map>

class String;
class Symbol;

class LanguageDatabase {
public:
    static constexpr const char* kExtension = "langdb";

    LanguageDatabase() = default;
    LanguageDatabase(const LanguageDatabase&) = delete;
    LanguageDatabase& operator=(const LanguageDatabase&) = delete;

    // A copy of the handle to the current database; empty when none.
    static Handle<LanguageDatabase> GetCurrent();
    // Makes the database current (empty: none).
    static void SetCurrent(const Handle<LanguageDatabase>& database);

    // The resource of that id, or null.
    Ptr<LanguageResource> FindResource(int32_t id);
    // The resource of that name ("<id>.langres"), or null.
    LanguageResource* FindLanguageResource(Symbol name);
    // The resource of that id, made with the type's defaults when missing;
    // its name follows the id.
    LanguageResource& AddResource(int32_t id);
    // Whether any resource was changed since the marks were last cleared.
    bool IsModified() const;
    void ClearModified();

    static void SwitchDatabase(const String& name);
    static void SwitchLanguage(const String& language);
    // The last requests; empty when none since start or Shutdown.
    static const String& GetRequestedDatabaseName();
    static const String& GetRequestedLanguage();

    // Clears the current database's modified marks; nothing without one.
    static void ClearCurrentModified();
    // A text id found in no loaded database makes one search for further
    // database files; a new game or a load re-arms that search. No database
    // files are read yet, so the search finds none.
    static bool FindInFurtherDatabases();
    static void RearmFurtherDatabaseSearch();
    // Forgets the requests and the current database.
    static void Shutdown();

private:
    std::map<int32_t, LanguageResourceHolder> mResources;
};

ENGINE_CLASS_TYPE_NAME(LanguageDatabase);
