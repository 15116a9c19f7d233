#pragma once

// The session event log: for every run, the events that matter for service
// and diagnosis go into "<User>/session_<session id>.estore", kept within
// the event-log file budget and offered for upload. Scripts make further
// session-named logs with CreateLog. Main thread.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <set>

class SessionEventLog {
public:
    static constexpr const char* kSessionLogName = "session";
    static constexpr const char* kTimeOnBootKey = "Time On Boot";
    static constexpr int32_t kPageSize = 5120;
    static constexpr int32_t kBudgetBytes = 10485759;

    // name + "_" + the session id in decimal.
    static String MakeSessionName(const String& name);
    // Makes (or finds) "<User>/<session name>.estore" and its store; false
    // without a user folder or when the storage cannot be made or loaded.
    static bool CreateLog(const String& name, const std::set<Symbol>& eventKeys, const std::set<Symbol>& valueKeys);
    static bool CreateLog(const String& name, const std::set<Symbol>& keys) { return CreateLog(name, keys, keys); }

    // Runs once per process: configures the file budget, makes the session
    // log and registers it for upload.
    static void Initialize();
    // The keys the session log keeps, "Time On Boot" included.
    static std::set<Symbol> SessionKeys();
};
