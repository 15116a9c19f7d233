#pragma once

// The language databases. No language database type yet: there is never a
// current database, and a switch of database or language is only recorded
// for when databases exist. Main thread.

#include "GameEngine/meta/TypeName.h"

class LanguageResource;
class String;
class Symbol;

class LanguageDatabase {
public:
    // Null: no language database type yet.
    static LanguageDatabase* GetCurrent();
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
    LanguageDatabase() = default;
};

ENGINE_CLASS_TYPE_NAME(LanguageDatabase);
