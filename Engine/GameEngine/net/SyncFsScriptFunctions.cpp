#include "GameEngine/net/SyncFsScriptFunctions.h"

#include "GameEngine/net/SyncFsManager.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// Name, then the completion and progress function names; an empty function
// name makes no calls.
int QueueSync(ScriptCall& call) {
    const String name = call.ToText(1);
    const String completion = call.ToText(2);
    const String progress = call.ToText(3);
    SyncFs::Manager::Get().QueueRequest(name, completion, progress);
    return call.Return();
}

}  // namespace

SCRIPT_FUNCTION(SyncFsAsync) { return QueueSync(call); }

SCRIPT_FUNCTION(SyncFsRefreshAsync) { return QueueSync(call); }

SCRIPT_FUNCTION(SyncFsCancel) {
    SyncFs::Manager::Cancel();
    return call.Return();
}

// A script number holds sizes exactly only up to 2^24 bytes.
SCRIPT_FUNCTION(SyncFsSize) {
    const String name = call.ToText(1);
    return call.ReturnNumber(float(SyncFs::Manager::Get().GetSize(name)));
}

SCRIPT_FUNCTION(SyncFsErase) {
    const String name = call.ToText(1);
    SyncFs::Manager::Get().Erase(name);
    return call.Return();
}

// Takes its name and does nothing: the folders are loaded as they sync.
SCRIPT_FUNCTION(SyncFsLoad) {
    (void)call.ToText(1);
    return call.Return();
}

SCRIPT_COLLECTION(SyncFs,
    SCRIPT_ENTRY(SyncFsAsync),
    SCRIPT_ENTRY(SyncFsRefreshAsync),
    SCRIPT_ENTRY(SyncFsCancel),
    SCRIPT_ENTRY(SyncFsSize),
    SCRIPT_ENTRY(SyncFsErase),
    SCRIPT_ENTRY(SyncFsLoad))
