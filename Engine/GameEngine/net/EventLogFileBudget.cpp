/*
 * Holds the bytes used by event-log files under a limit, and carries a list of files to delete
 * over to the next start. mFiles and mBytesInUse change together under mLock: a scan fills them,
 * MakeRoom and Forget take from them, and Account adds or corrects. After the first successful
 * Configure, ProcessDeleteList has to run to work off the saved list and make the first scan;
 * until a scan, files already on disk are not counted. Queued names live in memory until
 * SaveDeleteList merges them into the property-set file.
 */
#include "GameEngine/net/EventLogFileBudget.h"

#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/net/EventStoragePage.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// mLock lives inside the object and does not cover this pointer, so other threads must be done
// with the budget before Shutdown.
EventLogFileBudget* gpBudget = nullptr;

constexpr const char* kStorageExtension = ".estore";
constexpr const char* kPageExtension = ".epage";

} // namespace

void EventLogFileBudget::Initialize() {
    if (!gpBudget)
        gpBudget = new EventLogFileBudget();
}

void EventLogFileBudget::Shutdown() {
    if (!gpBudget)
        return;
    // Names still queued exist only in memory, so the throttle is skipped to get them into the
    // file before the object goes.
    if (gpBudget->IsEnabled())
        gpBudget->SaveDeleteList(true);
    delete gpBudget;
    gpBudget = nullptr;
}

EventLogFileBudget* EventLogFileBudget::Get() {
    return gpBudget;
}

bool EventLogFileBudget::Exists() {
    return gpBudget != nullptr;
}

void EventLogFileBudget::Update() {
    if (gpBudget && gpBudget->IsEnabled())
        gpBudget->SaveDeleteList();
}

bool EventLogFileBudget::Configure(int32_t budgetBytes, const Set<String>& prefixes, const String& activeLogName) {
    return Configure(ResourceConcreteLocation::Find(Symbol(kUserFolder)), budgetBytes, prefixes, activeLogName);
}

bool EventLogFileBudget::Configure(const Ptr<ResourceConcreteLocation>& folder, int32_t budgetBytes,
                                   const Set<String>& prefixes, const String& activeLogName) {
    Win32::ScopedLock lock(mLock);
    mBudgetBytes = budgetBytes;
    if (!folder)
        return false;
    mpFolder = folder;
    mPrefixes = prefixes;
    // Carries the extension because MakeRoom compares it with whole file names: the log "a"
    // protects "a.estore", but not its pages.
    mProtectedName = activeLogName;
    mProtectedName += kStorageExtension;
    // Not enabled yet, so this only empties the list; ProcessDeleteList
    // builds it.
    RescanLocked();
    mbEnabled = OpenDeleteListFile();
    return mbEnabled;
}

// A list that loads is used as it is. A missing one is first created as a resource; from there it
// is treated like one that does not load, and an empty set is tied to the address and saved.
bool EventLogFileBudget::OpenDeleteListFile() {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return false;
    const Symbol name(kDeleteListFile);
    const ResourceAddress address = mpFolder->GetAddress().CreateChild(name);
    if (mpFolder->HasResource(name)) {
        mhDeleteListFile = Handle<PropertySet>(address);
        if (mhDeleteListFile.Get())
            return true;
    } else {
        Ptr<DataStream> created;
        mpFolder->CreateResource(created, String(kDeleteListFile), kResourceOpenWrite);
        if (!created)
            return false;
    }
    // Missing or unreadable: an empty list in its place.
    PropertySet* const empty = new PropertySet();
    if (!empty)
        return false;
    registry->SetObject(mhDeleteListFile, address, empty, GetMetaClassDescription<PropertySet>());
    PropertySet* const set = mhDeleteListFile.Get();
    if (!set)
        return false;
    set->SetKeyValue(Symbol(kFileListKey), Set<String>());
    SaveDeleteListFile();
    return true;
}

bool EventLogFileBudget::SaveDeleteListFile() {
    return !mhDeleteListFile.IsEmpty() && mhDeleteListFile.Save();
}

bool EventLogFileBudget::ReadFileList(Set<String>& out) {
    PropertySet* const set = mhDeleteListFile.IsEmpty() ? nullptr : mhDeleteListFile.Get();
    if (!set)
        return false;
    out.clear();
    set->GetKeyValue(Symbol(kFileListKey), out);   // a missing key reads as empty
    return true;
}

bool EventLogFileBudget::IsEnabled() {
    Win32::ScopedLock lock(mLock);
    return mbEnabled;
}

void EventLogFileBudget::Rescan() {
    Win32::ScopedLock lock(mLock);
    RescanLocked();
}

// The caller holds mLock. A file that can't be opened is left out of both the list and the total.
void EventLogFileBudget::RescanLocked() {
    if (!mbEnabled)
        return;
    mBytesInUse = 0;
    mFiles.clear();
    for (const String& prefix : mPrefixes) {
        for (const char* extension : {kStorageExtension, kPageExtension}) {
            String mask = prefix;
            mask += "*";
            mask += extension;
            ResourceNameSet names;
            mpFolder->GetResourceNameStrings(names, &mask);
            std::vector<String> sorted(names.begin(), names.end());
            std::sort(sorted.begin(), sorted.end());
            for (const String& name : sorted) {
                Ptr<DataStream> stream;
                mpFolder->OpenResource(stream, Symbol(name), kResourceOpenRead, 0);
                if (!stream)
                    continue;
                const uint64_t size = stream->GetSize();
                FileEntry entry;
                entry.mName = name;
                // A file above INT32_MAX bytes is counted as INT32_MAX: 3 GiB enters as
                // 2147483647.
                entry.mSize = size > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(size);
                mBytesInUse += entry.mSize;
                mFiles.push_back(entry);
            }
        }
    }
    // Joins the groups found per prefix and extension into one name order, which decides what
    // MakeRoom deletes first.
    mFiles.sort([](const FileEntry& a, const FileEntry& b) { return a.mName.ToStdString() < b.mName.ToStdString(); });
}

// Waits only for a page that is loaded; storage files and pages not loaded return false at once.
// MakeRoom calls this with mLock held, so the work waited for must not call into the budget from
// another thread, or both would wait for ever.
bool EventLogFileBudget::WaitForPageSave(const String& name) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry || !name.EndsWith(String(kPageExtension)))
        return false;
    Handle<EventStoragePage> page;
    registry->Find(page, mpFolder->GetAddress().CreateChild(Symbol(name)));
    if (page.IsEmpty() || !page.IsLoaded())
        return false;
    EventStoragePage* const object = static_cast<EventStoragePage*>(page.GetHandleObjectInfo()->GetObject());
    if (!object)
        return false;
    object->GetSaveState().WaitForPendingWork();
    return true;
}

// With a budget of 100, 90 in use and a size of 30, the first deletable file goes; if it held 25,
// 65 + 30 fits and the loop stops. An older version of `name` stays counted until Account replaces
// its size. Deletions stand even when the answer is false.
bool EventLogFileBudget::MakeRoom(const String& name, int32_t size) {
    Win32::ScopedLock lock(mLock);
    if (!mbEnabled || size < 0)
        return false;
    auto fits = [&] { return mBytesInUse + size <= mBudgetBytes; };
    auto entry = mFiles.begin();
    while (!fits() && entry != mFiles.end()) {
        if (entry->mName == name || entry->mName == mProtectedName) {
            ++entry;
            continue;
        }
        WaitForPageSave(entry->mName);
        const Symbol file(entry->mName);
        // A file already gone takes no room either.
        if (mpFolder->Delete(file) || !mpFolder->HasResource(file)) {
            mBytesInUse -= entry->mSize;
            entry = mFiles.erase(entry);
        } else {
            // A file that could not be deleted stays listed and counted, and the search goes on
            // behind it.
            ++entry;
        }
    }
    return fits();
}

bool EventLogFileBudget::Account(const String& name, int32_t size) {
    Win32::ScopedLock lock(mLock);
    if (!mbEnabled)
        return false;
    const auto found = std::find_if(mFiles.begin(), mFiles.end(), [&](const FileEntry& e) { return e.mName == name; });
    if (found == mFiles.end()) {
        mBytesInUse += size;
        mFiles.push_back(FileEntry{name, size});
        return true;
    }
    // Only the difference is added: a file of 40 bytes rewritten with 55 adds 15.
    mBytesInUse += int64_t(size) - found->mSize;
    found->mSize = size;
    mFiles.splice(mFiles.end(), mFiles, found);
    return true;
}

void EventLogFileBudget::Forget(const String& name) {
    Win32::ScopedLock lock(mLock);
    const auto found = std::find_if(mFiles.begin(), mFiles.end(), [&](const FileEntry& e) { return e.mName == name; });
    if (found == mFiles.end())
        return;
    mBytesInUse -= found->mSize;
    mFiles.erase(found);
}

// Leaves mFiles alone, so a queued file takes up budget until it is really deleted.
void EventLogFileBudget::AddToDeleteList(const String& name) {
    Win32::ScopedLock lock(mLock);
    mDeleteList.insert(name);
}

void EventLogFileBudget::SaveDeleteList(bool always) {
    Win32::ScopedLock lock(mLock);
    if (!mbEnabled || mDeleteList.empty())
        return;
    if (!always && mbDeleteListSaved) {
        // Lap runs on a copy, so the member keeps counting from the last save attempt whatever Lap
        // does to its timer.
        PerformanceTimer since = mSinceDeleteListSave;
        if (since.Lap() < kDeleteListSaveSeconds)
            return;
    }
    Set<String> names;
    if (!ReadFileList(names))
        return;
    // Set before the outcome is known, so a failed save also waits out the interval instead of
    // being repeated every frame.
    mbDeleteListSaved = true;
    mSinceDeleteListSave.Start();
    // Merged, not replaced: names saved earlier have left mDeleteList and now exist only in the
    // file's list.
    for (const String& name : mDeleteList)
        names.insert(name);
    mhDeleteListFile.Get()->SetKeyValue(Symbol(kFileListKey), names);
    // Names whose save failed stay queued for the next try.
    if (SaveDeleteListFile())
        mDeleteList.clear();
}

void EventLogFileBudget::ProcessDeleteList() {
    Win32::ScopedLock lock(mLock);
    if (!mbEnabled)
        return;
    Set<String> names;
    if (ReadFileList(names)) {
        for (const String& name : names) {
            // Names come from a file: only plain names of this folder.
            if (IsSafeResourceFileName(name))
                mpFolder->Delete(Symbol(name));
        }
        // The list is emptied after one pass, so a name that was refused or could not be deleted
        // is not tried again from it. The rescan comes last so that deleted files are not counted.
        mhDeleteListFile.Get()->SetKeyValue(Symbol(kFileListKey), Set<String>());
        SaveDeleteListFile();
    }
    RescanLocked();
}

int32_t EventLogFileBudget::GetBudgetBytes() {
    Win32::ScopedLock lock(mLock);
    return mBudgetBytes;
}

int32_t EventLogFileBudget::GetBytesInUse() {
    Win32::ScopedLock lock(mLock);
    return mBytesInUse > INT32_MAX ? INT32_MAX : int32_t(mBytesInUse);
}

std::list<EventLogFileBudget::FileEntry> EventLogFileBudget::GetFileList() {
    Win32::ScopedLock lock(mLock);
    return mFiles;
}

Set<String> EventLogFileBudget::GetDeleteList() {
    Win32::ScopedLock lock(mLock);
    return mDeleteList;
}
