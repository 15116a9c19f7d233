#pragma once

// The NetworkAPI script functions: the stored web credentials, the
// cloud-synced user data and content, and uploads of JSON texts.
//
// Long operations report by queueing a call of a script function the script
// names; the calls run on the main thread. A sync's report context (the
// function's name and, for content, its progress record) is counted: the
// session holds it until its last report, a content progress thread until
// it ends, so a retried Commit that reports again still finds the name.

#include <cstdint>

struct ScriptCollection;

const ScriptCollection& GetScriptCollection_NetworkAPI();

// The report contexts of syncs still alive: started and not yet past their
// last report, or with a progress thread still running.
int32_t CountLiveCloudSyncReportContexts();
