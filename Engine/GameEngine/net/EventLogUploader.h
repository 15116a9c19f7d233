#pragma once

// Sends the stored event logs of this and earlier runs to the web service,
// so that each page file goes up once and is then deleted. Scripts (and the
// session log) register log names and switch uploading on; ProcessUploads
// then exports every matching "<User>/<name>*.estore" storage's pages not
// offered yet in this run. A completed upload marks its file done and puts
// it on the file budget's delete list.
//
// Processing runs on the main thread; completions arrive on "HTTP" pool
// workers, so the status map has its own lock.

#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"

#include "Platform/win32/Win32.h"

#include <map>
#include <set>

class EventStorage;
class NetworkResourceInfo;

class EventLogUploader {
public:
    // A file's status in this run.
    enum Status : int32_t { eNotOffered = 0, eHandedOver = 1, eDone = 2 };

    static void Initialize();
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static EventLogUploader* Get();

    bool RegisterLog(const String& name);
    // False when not enabled, offline, or no log is registered.
    bool ProcessUploads(bool skipSend);
    bool UploadLogsOf(const String& name, bool skipSend);
    // The storage's own file is the handle's resource.
    bool ExportStorage(const String& name, const Handle<EventStorage>& storage, bool active, bool skipSend);
    // `ownFileName` is the storage's file in "<User>/": the entry for the
    // storage's own part names it, so the delete list removes it once its
    // current page went up (or at once when it has none).
    bool ExportStorage(const String& name, const Handle<EventStorage>& storage, bool active, bool skipSend,
                       const String& ownFileName);

    int32_t GetStatus(const String& fileName);
    void SetStatus(const String& fileName, int32_t status);

    bool mbEnabled = false;
    std::set<String> mRegisteredLogs;

    EventLogUploader(const EventLogUploader&) = delete;
    EventLogUploader& operator=(const EventLogUploader&) = delete;

private:
    EventLogUploader();
    ~EventLogUploader();

    // Completion of one handed-over file; userData is the file's name.
    static void OnUploadComplete(NetworkResourceInfo* info, const String& error, void* userData);
    // A name that outlives the uploads handed over with it; freed with the
    // uploader, so a file that is never sent leaks nothing.
    void* KeepName(const String& name);

    Win32::CriticalSection mLock;
    std::map<String, int32_t> mStatus;
    std::set<String> mKeptNames;
};
