#pragma once

// The language databases of the dialog trees, at their least: a database
// holds its lines (LanguageRes) by id, and the databases that joined the
// list of loaded databases answer the lookups of a LanguageResProxy. A line's
// voice, animation and per-language records come with the stored databases,
// which cannot be read yet. Main thread only.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <map>

// The text of a line in the language the database was resolved to.
struct LanguageResLocal {
    String mPrefix;
    String mText;
};

// One line of a language database.
class LanguageRes {
public:
    Symbol mResName;
    uint32_t mID = 0;
    LanguageResLocal mResolvedLocalData;
};

class LanguageDB {
public:
    LanguageDB() = default;
    // Leaves the list of loaded databases when it is in it.
    ~LanguageDB();
    LanguageDB(const LanguageDB&) = delete;
    LanguageDB& operator=(const LanguageDB&) = delete;

    // The line of that id, made empty when missing.
    LanguageRes& AddLanguageRes(uint32_t id);
    LanguageRes* FindLanguageRes(uint32_t id);

    // Appends the database to the list of loaded databases, once.
    void JoinLoadedDatabases();
    // The line of that id in the first loaded database that has it, or null.
    static LanguageRes* FindLoadedLanguageRes(uint32_t id);

private:
    std::map<uint32_t, LanguageRes> mLanguageResources;
    bool mbLoaded = false;
};

// A dialog node's reference to a line of the loaded language databases;
// id 0 names none.
class LanguageResProxy {
public:
    int32_t mLangID = 0;

    // The line's text, or the empty String when no loaded database has it.
    String GetText() const;
};
