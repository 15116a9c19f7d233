-- Hostile arguments of the web, event-log, cloud and synced-folder
-- functions. Nothing here may leave the machine: the demo names no web
-- service, so the service calls fail at once, and the plain requests go to
-- a closed port of this machine.
local h = hostile

-- The family's own session log, made again whenever a call took it away.
local function net_log()
    if not EventLogActive(GetSessionEventLogName("hostile_net")) then
        CreateSessionEventLog("hostile_net", {"Chapter"}, {"Chapter"})
    end
    return GetSessionEventLogName("hostile_net")
end
local function net_storage() return net_log() .. ".estore" end

-- A store name no store has yet: a name in use leaves the call nothing to read.
local made_stores = {}
local function net_new_store()
    made_stores[#made_stores + 1] = "hostile_net_plain" .. #made_stores
    return made_stores[#made_stores]
end

-- The names the hostile kinds make of themselves, as texts: the stores and
-- credentials they named go again after their families.
local KIND_TEXTS = {}
for _, value in ipairs({7, "seven", 3e38, math.huge, -math.huge, 0 / 0, ""}) do
    KIND_TEXTS[#KIND_TEXTS + 1] = tostring(value)
end
local function credential_names()
    local names = {}
    for _, name in pairs(NetworkAPIGetCredentialList()) do names[name] = true end
    return names
end
local credentials_before = credential_names()

-- Callbacks the queued answers find.
function hostile_net_heard() end

-- What a web request, a document exchange or a synced folder is given is
-- read as Lua converts it: anything that is no text is the empty text and
-- anything that is no number is 0, without a report.
local QUIET = h.ALL
local QUIET_TYPES = {
    net_url = {good = "http://127.0.0.1:9/", accepts = QUIET},
    net_callback = {good = "hostile_net_heard", accepts = QUIET},
    net_seconds = {good = 1, accepts = QUIET},
    net_body = {good = "{}", accepts = QUIET},
    net_headers = {good = function() return {Accept = "text/plain"} end, accepts = QUIET},
    net_json = {good = "{\"a\": [1, 2]}", accepts = QUIET},
    net_value = {good = function() return {a = 1, b = "two"} end, accepts = QUIET},
    net_document = {good = "hostile_net_doc", accepts = QUIET},
    net_documents = {good = function() return {"hostile_net_doc"} end, accepts = QUIET},
    net_object = {good = "keeper.prop", accepts = QUIET},
    net_address = {good = "hostile_net.prop", accepts = QUIET},
    net_folder = {good = "hostile_net_fs", accepts = QUIET},
    net_skip = {good = true, accepts = QUIET},
}

hostile.add_family({"NetHttp", {
    HttpGetAsync = {"net_url", "net_callback", "net_seconds", "net_headers", "net_skip?"},
    HttpPostAsync = {"net_url", "net_callback", "net_seconds", "net_body", "net_headers", "net_skip?"},
    HttpGetAndWait = {"net_url", "net_seconds", "net_headers", "net_skip?"},
    HttpPostAndWait = {"net_url", "net_body", "net_seconds", "net_headers", "net_skip?"},
    HttpSignedGetAsync = {"net_url", "net_callback", "net_seconds"},
    HttpSignedPostAsync = {"net_url", "net_callback", "net_seconds", "net_body"},
    -- Outside a script thread a wait is refused with a report; an address
    -- that is no web address is answered at once, before that.
    HttpSignedGetAndWait = {{"net_url", "127.0.0.1:9"}, "net_seconds"},
    HttpSignedPostAndWait = {{"net_url", "127.0.0.1:9"}, "net_body", "net_seconds"},
    HttpParseJson = {"net_json"},
    HttpToJson = {"net_value"},
    UploadCachedObjectToServer = {"net_object", "net_document", "net_skip?"},
    UploadPendingObjectsToServer = {ignores = true},
    SerializeDownloadedObject = {"net_object", "net_document"},
    DownloadDocumentRetrieve = {"net_document"},
    DownloadDocumentsFromServer = {"net_callback", "net_documents"},
    SaveDownloadedDocumentAsPropertySet = {"net_document", "net_address"},
    HttpGetLastError = {ignores = true},
    GetQuobrineApplicationID = {ignores = true},
}, types = QUIET_TYPES})

hostile.add_family({"NetSyncFs", {
    SyncFsAsync = {"net_folder", "net_callback?", "net_callback?"},
    SyncFsRefreshAsync = {"net_folder", "net_callback?", "net_callback?"},
    SyncFsCancel = {ignores = true},
    SyncFsSize = {"net_folder"},
    SyncFsErase = {"net_folder"},
    SyncFsLoad = {"net_folder"},
}})

hostile.add_family({"NetEventLog", {
    CreateEventLogEvent = {{"text", "Chapter"}, "elog_value", "flag?"},
    SessionLogUploadSetEnabled = {"flag"},
    SetEventLogUploadEnable = {"flag"},
    SessionLogProcess = {"flag"},
    ProcessLogsForUpload = {"flag"},
    RegisterEventLogForUpload = {{"text", "hostile_net_upload"}},
    GetSessionEventLogName = {{"text", "hostile_net"}},
    EventLogGetActiveSessionLogName = {ignores = true},
    EventLogActive = {"elog_store"},
    EventLogRemove = {"elog_store"},
    UploadEventLog = {"elog_store"},
    UploadEventLogResource = {{"text", "hostile_net_export"}, "elog_storage"},
    ForceEventLogFlushPage = {"elog_store"},
    EventLogAddTags = {"elog_store", "elog_keys", "elog_keys"},
    CreateSessionEventLog = {{"text", "hostile_net_made"}, "elog_keys", "elog_keys"},
    EventLogCreate = {{"text", net_new_store}, "elog_keys", "elog_storage?", "number?"},
    QueryEventLog = {"elog_storage", "elog_filters"},
    DeleteAllEventsAfterEvent = {"elog_storage", {"text", "Chapter"}, "elog_value", "flag?"},
}, types = {
    elog_store = {good = net_log, accepts = h.types.text.accepts},
    elog_storage = {good = net_storage, accepts = h.RESOURCE_NAMES},
    elog_keys = {good = function() return {"Chapter"} end, accepts = h.types.table.accepts},
    elog_filters = {good = function() return {{tag = "Chapter"}} end, accepts = h.types.table.accepts},
    -- A logged value is a number or a text.
    elog_value = {good = "Start", accepts = h.types.text.accepts},
}, after = function()
    EventLogRemove(GetSessionEventLogName("hostile_net"))
    EventLogRemove(GetSessionEventLogName("hostile_net_made"))
    for _, name in ipairs(made_stores) do EventLogRemove(name) end
    for _, name in ipairs(KIND_TEXTS) do
        EventLogRemove(name)
        EventLogRemove(GetSessionEventLogName(name))
    end
end})

hostile.add_family({"NetNetworkAPI", {
    NetworkAPILoadCredentials = {ignores = true},
    NetworkAPIWriteCredentials = {ignores = true},
    NetworkAPIUploadCredentials = {{"text?", "hostile_net_heard"}},
    NetworkAPIClearCredential = {{"text", "hostile_net_gone"}},
    NetworkAPIGetCredential = {{"text", "hostile_net_login"}},
    NetworkAPIAddCredential = {{"text", "hostile_net_login"}, "napi_fields", "napi_unread?", {"flag?", false},
                               {"text?", "hostile_net_heard"}},
    NetworkAPIGetCredentialList = {ignores = true},
    NetworkAPICloudSyncUserData = {{"text", "hostile_net_saves"}, "napi_patterns", {"text?", "hostile_net_heard"},
                                   "flag?", "flag?"},
    NetworkAPICloudSyncContent = {{"text", "hostile_net_patch"}, "flag", {"text", "hostile_net_heard"},
                                  {"text?", "hostile_net_heard"}},
    NetworkAPICloudSyncResolveLocationConflict = {{"text", "hostile_net_saves"}, "flag", {"text", "hostile_net_heard"}},
    NetworkAPICloudCancelAll = {ignores = true},
    NetworkAPICloudMountContent = {{"text", "hostile_net_patch"}},
    NetworkAPICloudMountAllContent = {ignores = true},
    NetworkAPICloudGetPatchPath = {ignores = true},
    NetworkAPICloudCheckLocalSize = {{"text", "hostile_net_saves"}},
    NetworkCloudErase = {{"text", "hostile_net_gone"}},
    NetworkResourceUploadJSON = {{"text", "hostile_net_upload"}, {"text", "{\"a\": 1}"}, {"flag?", false}},
}, types = {
    napi_fields = {good = function() return {user = "keeper"} end, accepts = h.types.table.accepts},
    napi_patterns = {good = function() return {"*.save"} end, accepts = h.types.table.accepts},
    -- The third argument of adding a credential is not read.
    napi_unread = {good = 1, accepts = h.ALL},
}, after = function()
    for name in pairs(credential_names()) do
        if not credentials_before[name] then NetworkAPIClearCredential(name) end
    end
end})
