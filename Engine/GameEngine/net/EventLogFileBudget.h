#pragma once

// The disk budget of the event-log files in the user folder, and the list of
// files to delete at the next start.
//
// The budget knows the "estore" and "epage" files whose names begin with one
// of its prefixes, with their sizes, least recently written first (name
// order after a rescan, then the order of saves). Before a storage or page
// with this budget saves, MakeRoom deletes files from the front of that list
// until the new size fits, never the file being saved nor the active log's
// storage file; after the save started, Account records the new size.
//
// Files already uploaded go into the delete list; it is merged into the
// "FileList" set of "elfdl.prop" in the user folder at most every 30 seconds
// (the first time at once) and always at shutdown, and the files it names are
// deleted by ProcessDeleteList at the next start. A save that fails keeps the
// names for the next try. Saves replace the file through a temporary file.
//
// One object, made disabled at engine start; until Configure succeeds every
// operation does nothing and MakeRoom refuses. Every operation takes the
// budget's lock, so savers on any thread and the uploader may call it; the
// lock is taken after a storage's own lock, never before it.

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "Platform/win32/Win32.h"

#include <cstdint>
#include <list>

class PropertySet;
class ResourceConcreteLocation;

class EventLogFileBudget {
public:
    static constexpr const char* kDeleteListFile = "elfdl.prop";
    static constexpr const char* kFileListKey = "FileList";
    static constexpr const char* kUserFolder = "<User>/";
    // What the session log gives: one byte less than 10 MiB.
    static constexpr int32_t kSessionBudgetBytes = 10485759;
    static constexpr double kDeleteListSaveSeconds = 30.0;

    struct FileEntry {
        String mName;
        int32_t mSize = 0;
    };

    // The engine's one budget: made disabled, saved and destroyed.
    static void Initialize();
    static void Shutdown();
    static EventLogFileBudget* Get();
    static bool Exists();
    // Once per frame: saves the delete list when it is due.
    static void Update();

    EventLogFileBudget() = default;
    EventLogFileBudget(const EventLogFileBudget&) = delete;
    EventLogFileBudget& operator=(const EventLogFileBudget&) = delete;

    // In the user folder; stays disabled without one.
    bool Configure(int32_t budgetBytes, const Set<String>& prefixes, const String& activeLogName);
    // In `folder`. Finds or makes "elfdl.prop" there (an unreadable one is
    // replaced by an empty one); enabled when its property set is loaded.
    bool Configure(const Ptr<ResourceConcreteLocation>& folder, int32_t budgetBytes, const Set<String>& prefixes,
                   const String& activeLogName);
    bool IsEnabled();

    // Whether `size` bytes for `name` fit, after deleting listed files from
    // the front as needed. Disabled: false.
    bool MakeRoom(const String& name, int32_t size);
    // `name` now takes `size` bytes and is the most recently written file.
    bool Account(const String& name, int32_t size);
    // `name` was deleted by its owner and takes no room any more.
    void Forget(const String& name);

    // The file list rebuilt from the folder.
    void Rescan();
    // Queues a file of the folder for deletion at the next start.
    void AddToDeleteList(const String& name);
    // Merges the delete list into "elfdl.prop" when it is not empty and the
    // throttle allows it (`always` skips the throttle, as shutdown does).
    void SaveDeleteList(bool always = false);
    // Deletes the files "elfdl.prop" names, empties its list, then rescans.
    void ProcessDeleteList();

    int32_t GetBudgetBytes();
    int32_t GetBytesInUse();
    // Copies, under the lock.
    std::list<FileEntry> GetFileList();
    Set<String> GetDeleteList();

private:
    bool OpenDeleteListFile();
    bool SaveDeleteListFile();
    bool ReadFileList(Set<String>& out);
    void RescanLocked();
    bool WaitForPageSave(const String& name);

    bool mbEnabled = false;
    int32_t mBudgetBytes = 0;
    int64_t mBytesInUse = 0;
    Ptr<ResourceConcreteLocation> mpFolder;
    Set<String> mPrefixes;
    String mProtectedName;
    std::list<FileEntry> mFiles;
    PerformanceTimer mSinceDeleteListSave;
    bool mbDeleteListSaved = false;
    Win32::CriticalSection mLock{4000};
    Set<String> mDeleteList;
    Handle<PropertySet> mhDeleteListFile;
};
