#pragma once

// The language databases. No stored language database type yet: the
// current database is one the game hands over (none by default), and a
// switch of database or language is only recorded for when stored
// databases exist. Main thread.

#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <map>
#include <memory>

class LanguageResource;
class String;
class Symbol;

class LanguageDatabase {
public:
    LanguageDatabase();
    ~LanguageDatabase();
    LanguageDatabase(const LanguageDatabase&) = delete;
    LanguageDatabase& operator=(const LanguageDatabase&) = delete;

    // The database language resources are read from; null when none.
    static LanguageDatabase* GetCurrent();
    // Not owned; null makes none current. Shutdown forgets it.
    static void SetCurrent(LanguageDatabase* database);
    // The entry of that id, or null; the database keeps it.
    LanguageResource* FindResource(int32_t id) const;
    // The entry of that id, made with its defaults when missing.
    LanguageResource& AddResource(int32_t id);
    // The line of that resource name ("<id>.langres"), or null.
    LanguageResource* FindLanguageResource(Symbol name);

    static void SwitchDatabase(const String& name);
    static void SwitchLanguage(const String& language);
    // The last requests; empty when none since start or Shutdown.
    static const String& GetRequestedDatabaseName();
    static const String& GetRequestedLanguage();

    // Clears the current database's modified mark; nothing without one.
    static void ClearCurrentModified();
    // A text id found in no loaded database makes one search for further
    // database files; a new game or a load re-arms that search. No database
    // type exists yet, so the search finds none.
    static bool FindInFurtherDatabases();
    static void RearmFurtherDatabaseSearch();
    // Forgets the requests.
    static void Shutdown();

private:
    std::map<int32_t, std::unique_ptr<LanguageResource>> mResources;
};

ENGINE_CLASS_TYPE_NAME(LanguageDatabase);
