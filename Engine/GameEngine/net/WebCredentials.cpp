/*
 * Keeps the machine identifiers and the named credentials in one property set, which is opened on
 * first use and held in memory until Shutdown. A change copies the credential map out of the set,
 * edits the copy, writes it back and saves the file. Secrets are sealed before they enter the set
 * and are opened only in copies. Upload turns the set into JSON documents and hands a context to
 * the request; the completion reads the answer with that same context and passes the token and
 * cohort on to WebHeaders. Initialize has to run first, and the first opening has to happen on the
 * main thread.
 */
#include "GameEngine/net/WebCredentials.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/net/HttpRequest.h"
#include "GameEngine/net/JsonGeneratorText.h"
#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/net/WebTokenDocument.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/QBPlatform.h"

#include "Platform/win32/ProtectedData.h"

#include <yajl/yajl_gen.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

using CredentialMap = Map<String, PropertySet, std::less<String>>;

// Both members are filled together, at the end of a successful opening in GetPropertySet, so a
// failed attempt leaves them empty and the next call tries again.
struct CredentialsFile {
    // Locked: the set stays loaded while the pointer below is in use.
    HandleLock<PropertySet> mHandle;
    // Does not own the set; null until the file has been opened.
    PropertySet* mpSet = nullptr;
};

// Non-null only between Initialize and Shutdown; GetPropertySet returns null while it is null.
CredentialsFile* gpFile = nullptr;

// What an upload's completion needs: made on the main thread, freed by the
// completion.
struct UploadContext {
    WebCredentialsCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
    // Has to outlive Upload, because the collection that built the body also parses the answer.
    std::unique_ptr<NetworkDocumentCollection> mpDocuments;
    // Copied while the set is at hand, so the completion does not have to read the set from its
    // worker.
    WebCredentialNames mNames;
};

// The callback is optional; with a null one the outcome is dropped.
void Report(WebCredentialsCallback callback, const WebCredentialNames& names, const String& error, void* userData) {
    if (callback)
        callback(names, error, userData);
}

// Changes only the bytes A to Z, so the bytes of multi-byte UTF-8 characters pass through and
// valid text stays valid.
String LowerLetters(const String& text) {
    String lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lower;
}

bool StartsWithHttps(const String& url) {
    static constexpr const char kScheme[] = "https://";
    // sizeof counts the terminating zero, so the prefix is 8 characters; a shorter address is
    // refused before 8 characters are read from it.
    if (url.size() < sizeof(kScheme) - 1)
        return false;
    // Lower-casing the prefix lets a scheme written "HTTPS" pass as well.
    return LowerLetters(String(url.data(), sizeof(kScheme) - 1)) == kScheme;
}

// The map returned is the caller's own: a change to it reaches the credential only when it is
// written back under kDataKey.
WebCredentialData ReadData(PropertySet& credential) {
    WebCredentialData data;
    credential.GetKeyValue(Symbol(WebCredentials::kDataKey), data, 0);
    return data;
}

// An absent field and an empty one look the same to the caller.
String Field(const WebCredentialData& data, const char* name) {
    const auto found = data.find(String(name));
    return found == data.end() ? String() : found->second;
}

// Fields whose values are secrets: kept sealed in the set and the file,
// opened only to be handed to a caller or sent to the service.
bool IsSecretField(const String& name) {
    // These words match anywhere in the name and in any case, so "AccessToken" and "old_password"
    // both count as secret.
    const std::string lower(LowerLetters(name).c_str());
    static constexpr const char* kSecretWords[] = {"password", "secret", "token", "ticket"};
    for (const char* word : kSecretWords) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    // The short words must be the whole name; matched as a part, "pin" would also catch a name
    // such as "mapping".
    return lower == "pwd" || lower == "pin";
}

// What a sealed value is bound to: its credential and field.
std::string SecretContext(const String& credential, const String& field) {
    // For the launcher's password this gives "qbnaccount/password". Sealing and opening must build
    // the same text, so a sealed value cannot simply be moved to another credential or field name.
    return std::string(credential.c_str()) + "/" + field.c_str();
}

// Seals each secret still in the clear; one that cannot be sealed (no key
// store) is dropped rather than kept readable. True when anything changed.
bool SealSecrets(const String& credential, WebCredentialData& data) {
    bool changed = false;
    // The loop header has no increment: each branch either steps forward or takes the iterator
    // that erase returns, which keeps it valid after a removal.
    for (auto entry = data.begin(); entry != data.end();) {
        const std::string_view value(entry->second.data(), entry->second.size());
        // Skipping values that are already sealed makes a repeated call harmless: nothing is
        // sealed twice, and a second run over the same data returns false.
        if (!IsSecretField(entry->first) || Win32::ProtectedData::IsProtected(value)) {
            ++entry;
            continue;
        }
        // Set before the outcome is known, because sealing and dropping both alter the map and the
        // caller must store either result.
        changed = true;
        std::string sealed;
        if (Win32::ProtectedData::Protect(value, SecretContext(credential, entry->first), sealed)) {
            entry->second = String(sealed.c_str());
            ++entry;
            continue;
        }
        ConsolePrintf("WebCredentials: the field \"%s\" of \"%s\" cannot be sealed; it is not kept\n",
                      entry->first.c_str(), credential.c_str());
        entry = data.erase(entry);
    }
    return changed;
}

// Opens the sealed secrets; one that does not open (another user's key, an
// altered file) is left out.
void OpenSecrets(const String& credential, WebCredentialData& data) {
    for (auto entry = data.begin(); entry != data.end();) {
        const std::string_view value(entry->second.data(), entry->second.size());
        // A secret that is still in the clear is passed on as it is, not dropped.
        if (!IsSecretField(entry->first) || !Win32::ProtectedData::IsProtected(value)) {
            ++entry;
            continue;
        }
        std::string plain;
        if (Win32::ProtectedData::Unprotect(value, SecretContext(credential, entry->first), plain)) {
            // Built from pointer and length, so the opened value does not depend on a terminating
            // zero.
            entry->second = String(plain.data(), plain.size());
            ++entry;
            continue;
        }
        ConsolePrintf("WebCredentials: the field \"%s\" of \"%s\" does not open; it is left out\n",
                      entry->first.c_str(), credential.c_str());
        // Callers pass a copy of the stored data, so the sealed value stays in the set and the
        // file even though it is left out here.
        entry = data.erase(entry);
    }
}

// Returns a copy. Edits count only after SetKeyValue stores the map again under kCredentialsKey.
CredentialMap ReadCredentials(PropertySet& set) {
    CredentialMap credentials;
    set.GetKeyValue(Symbol(WebCredentials::kCredentialsKey), credentials, 0);
    return credentials;
}

// Adds to the names already in the output; it does not empty it first.
void CollectNames(const CredentialMap& credentials, WebCredentialNames& out) {
    for (const auto& entry : credentials)
        out.insert(entry.first);
}

// The identifiers of this machine and build, in the order they are written.
void WriteMachineIdentifiers(WebCredentialData& ids) {
    QBPlatform& platform = QBPlatform::GetOrDefaults();
    String value;
    const auto put = [&](const char* name, void (QBPlatform::*read)(String&)) {
        // Cleared before each read, so a getter that writes nothing gives an empty entry and not
        // the previous identifier's text.
        value.clear();
        (platform.*read)(value);
        // Overwrites the entry of that name and leaves the map's other entries alone, so
        // identifiers from an earlier run that are not listed here survive.
        ids[String(name)] = value;
    };
    put("machine_user", &QBPlatform::GetUserID);
    put("machine_id", &QBPlatform::GetMachineID);
    put("app_version", &QBPlatform::GetAppVersion);
    ids[String("platform")] = QBPlatform::GetPlatformName(QBPlatform::GetRunningPlatform());
    // Written as text because the map holds only strings.
    ids[String("age_restricted")] = platform.IsAgeRestricted() ? "true" : "false";
    put("cpu_info", &QBPlatform::GetCPUDescription);
    put("gpu_info", &QBPlatform::GetGPUDescription);
    put("os_info", &QBPlatform::GetOSDescription);
    put("region", &QBPlatform::GetRegion);
    put("notification_id", &QBPlatform::GetNotificationID);
    put("system_language", &QBPlatform::GetSystemLanguageName);
    PlatformDeviceInfo device;
    platform.GetDeviceInfo(device);
    ids[String("system_model")] = device.mDeviceModel;
    ids[String("system_name")] = device.mDeviceName;
    ids[String("system_type")] = device.mDeviceType;
    ids[String("build_branch")] = EngineProcess::GetBuildBranch();
    ids[String("build_number")] = EngineProcess::GetBuildIdentifier();
    ids[String("non_shipping")] = "false";
}

// The launcher's account, when it left both a login and a password.
bool ReadLauncherAccount(WebCredentialData& out) {
    QBPlatform& platform = QBPlatform::GetOrDefaults();
    const String section(WebCredentials::kLauncherSection);
    String login;
    String password;
    if (!platform.GetGlobalData(section, String(WebCredentials::kLauncherLoginKey), login) ||
        !platform.GetGlobalData(section, String(WebCredentials::kLauncherPasswordKey), password))
        return false;
    // The output is filled only after both values proved present and non-empty, so a false return
    // leaves it untouched.
    if (login.empty() || password.empty())
        return false;
    out[String("username")] = login;
    out[String("password")] = password;
    // Of the three fields only "password" counts as a secret in IsSecretField; the other two stay
    // readable after SealSecrets.
    out[String("encrypted")] = "true";
    return true;
}

// Seals the secrets a file holds in the clear (one written before they were
// sealed, or by hand). True when the set changed.
bool SealStoredSecrets(PropertySet& set) {
    // Works on copies at two levels: sealed data goes back into its credential, and then the whole
    // map goes back into the set. Missing either step would lose the sealing.
    CredentialMap credentials = ReadCredentials(set);
    bool changed = false;
    for (auto& [name, credential] : credentials) {
        WebCredentialData data = ReadData(credential);
        if (SealSecrets(name, data)) {
            credential.SetKeyValue(Symbol(WebCredentials::kDataKey), data);
            changed = true;
        }
    }
    // A set with nothing to seal is not touched, and the false result lets GetPropertySet skip the
    // save.
    if (changed)
        set.SetKeyValue(Symbol(WebCredentials::kCredentialsKey), credentials);
    return changed;
}

void OnUploadComplete(HttpRequest* request, void* userData) {
    // Takes back the context that Upload released, so it is freed on every way out of this
    // function.
    std::unique_ptr<UploadContext> context(static_cast<UploadContext*>(userData));
    const HttpResponse& response = request->GetResponse();
    // The request itself failed: the names are reported empty and the web headers keep their
    // values.
    if (!response.mError.empty()) {
        Report(context->mpCallback, WebCredentialNames(), response.mError, context->mpUserData);
        return;
    }
    NetworkDocumentCollection& documents = *context->mpDocuments;
    String result = documents.ParseResponse(response.mResult, WebHeaders::GetItemKey(response.mHeaders));
    String tokenText;
    // An empty string means success for both calls. When the answer parses but its token document
    // cannot be read, the result stays empty and the headers are left alone.
    if (result.empty() && documents.ReadDocument(String(WebCredentials::kTokenDocument), tokenText).empty()) {
        const WebTokenDocument token = WebTokenDocument::Read(tokenText.data(), tokenText.size());
        if (token.mbIsObject) {
            WebHeaders::SetToken(token.mToken);
            // Without a cohort in the answer an empty text is passed, which removes the header
            // that an earlier answer may have set.
            WebHeaders::SetCustomerCohort(token.mbHasCohort ? token.mCohort : String());
        } else {
            // Not an object: the headers stay as they were.
            result = NetworkDocumentCollection::kParseError;
        }
    }
    // Unlike after a failed request, the uploaded names are reported here even when the answer
    // held an error.
    Report(context->mpCallback, context->mNames, result, context->mpUserData);
}

} // namespace

// Makes only the empty holder, and a second call changes nothing; the file waits for the first
// GetPropertySet.
void WebCredentials::Initialize() {
    if (!gpFile)
        gpFile = new CredentialsFile();
}

void WebCredentials::Shutdown() {
    // Comes before the test below, so the headers are emptied even when Initialize never ran.
    WebHeaders::Clear();
    if (!gpFile)
        return;
    // Undoes the SetKeepResident(true) from the opening. It has to come before the delete, which
    // destroys the handle it is reached through.
    if (HandleObjectInfo* const info = gpFile->mHandle.GetHandleObjectInfo())
        info->SetKeepResident(false);
    delete gpFile;
    gpFile = nullptr;
}

bool WebCredentials::IsInitialized() { return gpFile != nullptr; }

PropertySet* WebCredentials::GetPropertySet() {
    if (!gpFile)
        return nullptr;
    // Tested before the thread check, so other threads get the set too once the main thread has
    // opened it.
    if (gpFile->mpSet)
        return gpFile->mpSet;
    if (!Thread::IsMainThread())
        return nullptr;
    const Ptr<ResourceConcreteLocation> folder = ResourceConcreteLocation::Find(Symbol(kUserFolder));
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!folder || !registry)
        return nullptr;
    const Symbol fileName(kFileName);
    const ResourceAddress address = folder->GetAddress().CreateChild(fileName);
    Handle<PropertySet> handle;
    const bool existed = folder->HasResource(fileName);
    if (existed)
        handle = Handle<PropertySet>(address);
    // The handle is asked to load only when the file exists; a null result then means that its
    // contents could not be used.
    const bool replaced = !existed || !handle.Get();
    if (replaced) {
        // Missing or damaged: an empty set takes its place.
        if (!existed) {
            Ptr<DataStream> created;
            folder->CreateResource(created, String(kFileName), kResourceOpenWrite | kResourceOpenOwnerOnly);
            if (!created)
                return nullptr;
        }
        // Clears the outcome of the failed load before a new set is put under the same address.
        if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
            info->ResetLoadState();
        registry->SetObject(handle, address, new PropertySet(), GetMetaClassDescription<PropertySet>());
    }
    PropertySet* const set = handle.Get();
    if (!set)
        return nullptr;
    // Balanced by SetKeepResident(false) in Shutdown.
    if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
        info->SetKeepResident(true);
    // Both members must be set before the Save below, which reads them and returns false while
    // mpSet is null.
    gpFile->mHandle = handle;
    gpFile->mpSet = set;
    // A new set is empty and goes straight to Save; a loaded one is saved only if a secret in it
    // had to be sealed. The set is returned even when saving fails.
    if (replaced || SealStoredSecrets(*set))
        Save();
    return set;
}

bool WebCredentials::Save() {
    if (!gpFile || !gpFile->mpSet)
        return false;
    const Ptr<ResourceConcreteLocation> folder = gpFile->mHandle.GetLocation();
    if (!folder)
        return false;
    // The whole set is written to memory first, so a failure here leaves the file on disk as it
    // was.
    const Ptr<DataStream> bytes =
        WriteObjectToMemory(gpFile->mpSet, GetMetaClassDescription<PropertySet>(), Symbol(kFileName));
    if (!bytes)
        return false;
    return ReplaceResourceBytes(folder.Get(), Symbol(kFileName), bytes.Get(), true);
}

void WebCredentials::Load() {
    PropertySet* const set = GetPropertySet();
    if (!set)
        return;
    WebCredentialData ids;
    // The stored identifiers are read first and then refreshed in place.
    set->GetKeyValue(Symbol(kMachineIdentifiersKey), ids, 0);
    WriteMachineIdentifiers(ids);
    set->SetKeyValue(Symbol(kMachineIdentifiersKey), ids);

    CredentialMap credentials = ReadCredentials(*set);
    const auto account = credentials.find(String(kAccountName));
    if (account != credentials.end()) {
        const WebCredentialData data = ReadData(account->second);
        // An account whose type is "new" or whose status is "error" is dropped. The launcher's
        // login is looked up only when no account was stored, so a replacement is taken by a later
        // Load, not by this one.
        if (Field(data, "type") == "new" || Field(data, "status") == "error")
            credentials.erase(account);
    } else {
        WebCredentialData data;
        if (ReadLauncherAccount(data)) {
            // Sealed before it enters the set, so the launcher's password is not stored there in
            // the clear.
            SealSecrets(String(kAccountName), data);
            PropertySet credential;
            credential.SetKeyValue(Symbol(kDataKey), data);
            credentials[String(kAccountName)] = credential;
        }
    }
    set->SetKeyValue(Symbol(kCredentialsKey), credentials);
    // One save covers both the refreshed identifiers and the changed credentials.
    Save();
}

void WebCredentials::GetCredentialList(WebCredentialNames& out) {
    if (PropertySet* const set = GetPropertySet())
        CollectNames(ReadCredentials(*set), out);
}

void WebCredentials::GetCredential(const String& name, WebCredentialData& out, String& error) {
    PropertySet* const set = GetPropertySet();
    // Without a set, both the output and the error stay as the caller passed them.
    if (!set)
        return;
    CredentialMap credentials = ReadCredentials(*set);
    const auto found = credentials.find(name);
    if (found == credentials.end()) {
        error = kMissingError;
        return;
    }
    WebCredentialData data = ReadData(found->second);
    OpenSecrets(name, data);
    for (const auto& entry : data)
        out[entry.first] = entry.second;
}

void WebCredentials::ClearCredential(const String& name) {
    PropertySet* const set = GetPropertySet();
    if (!set)
        return;
    CredentialMap credentials = ReadCredentials(*set);
    // An unknown name ends here, without rewriting the file.
    if (credentials.erase(name) == 0)
        return;
    set->SetKeyValue(Symbol(kCredentialsKey), credentials);
    Save();
}

void WebCredentials::AddCredential(const String& name, const WebCredentialData& data, bool bUpload,
                                   WebCredentialsCallback callback, void* userData) {
    PropertySet* const set = GetPropertySet();
    if (!set)
        return;
    CredentialMap credentials = ReadCredentials(*set);
    // Indexing creates the credential when the name is new, so even a call with empty data
    // registers the name. The reference points into the local copy, which is stored below.
    PropertySet& credential = credentials[name];
    if (!data.empty()) {
        // Seals a copy, so the caller's data is left unchanged. The sealed map takes the place of
        // the old data as a whole; fields are not merged.
        WebCredentialData sealed = data;
        SealSecrets(name, sealed);
        credential.SetKeyValue(Symbol(kDataKey), sealed);
    }
    set->SetKeyValue(Symbol(kCredentialsKey), credentials);
    Save();
    // Upload reads from the set, so the new credential must be stored by now, and the other
    // credentials are sent along with it.
    if (bUpload)
        Upload(callback, userData);
}

void WebCredentials::Upload(WebCredentialsCallback callback, void* userData) {
    PropertySet* const set = GetPropertySet();
    if (!set) {
        Report(callback, WebCredentialNames(), String(kNoCredentialsError), userData);
        return;
    }
    String url;
    if (!WebHeaders::BuildServiceURL(eWebService_Auth, url)) {
        Report(callback, WebCredentialNames(), String(WebService::kNoBaseAddressError), userData);
        return;
    }
    // Checked before any secret is opened or any document is built.
    if (!StartsWithHttps(url)) {
        Report(callback, WebCredentialNames(), String(kInsecureServiceError), userData);
        return;
    }

    // Owned here until the request is made, so the early return below frees it.
    auto context = std::make_unique<UploadContext>();
    context->mpCallback = callback;
    context->mpUserData = userData;
    context->mpDocuments = std::make_unique<NetworkDocumentCollection>();
    NetworkDocumentCollection& documents = *context->mpDocuments;
    // The answer's token stays in memory, never in a temporary file.
    documents.KeepReceivedInMemory();

    WebCredentialData ids;
    set->GetKeyValue(Symbol(kMachineIdentifiersKey), ids, 0);
    String text;
    bool written = WriteJsonObject(ids, true, text) &&
                   documents.AddDocumentText(String(kMachineIdentifiersKey), text);
    const CredentialMap credentials = ReadCredentials(*set);
    for (const auto& entry : credentials) {
        // A copy, because the map is const and ReadData takes a non-const set.
        PropertySet credential = entry.second;
        WebCredentialData data = ReadData(credential);
        OpenSecrets(entry.first, data);
        // All or nothing: after the first failure no further document is added, and the test below
        // then refuses the whole upload.
        written = written && WriteJsonObject(data, false, text) &&
                  documents.AddDocumentText(entry.first, text);
    }
    if (!written) {
        Report(callback, WebCredentialNames(), String(kUnsendableError), userData);
        return;
    }
    CollectNames(credentials, context->mNames);

    WebHeaderMap headers;
    WebHeaders::AddStandardHeaders(headers);
    // Closes the body, so each document must have been added before this.
    const String body = documents.CloseBody();
    // Ownership of the context leaves with release(); from here on OnUploadComplete is what frees
    // it.
    HttpRequest* const request = new HttpRequest(url, String(), &OnUploadComplete, context.release(),
                                                 HttpMethod::ePost, body, kUploadTimeoutSeconds, &headers);
    HttpRequest::Start(request);
}

bool WebCredentials::WriteJsonObject(const WebCredentialData& entries, bool bLowerNames, String& out) {
    yajl_gen generator = yajl_gen_alloc(nullptr);
    if (!generator)
        return false;
    // With this on, yajl_gen_string fails for bytes that are not UTF-8, and that is how bad text
    // turns into a false result.
    yajl_gen_config(generator, yajl_gen_validate_utf8, 1);
    const auto put = [&](const String& text) {
        return yajl_gen_string(generator, reinterpret_cast<const unsigned char*>(text.data()), text.size()) ==
               yajl_gen_status_ok;
    };
    // Once a step fails, the && chains skip the remaining generator calls. With lower-casing asked
    // for, an entry "Machine_ID" with the value "7" comes out as {"machine_id":"7"}.
    bool done = yajl_gen_map_open(generator) == yajl_gen_status_ok;
    for (const auto& entry : entries)
        done = done && put(bLowerNames ? LowerLetters(entry.first) : entry.first) && put(entry.second);
    done = done && yajl_gen_map_close(generator) == yajl_gen_status_ok;
    // Reached after a failure too, with done false, since nothing in this function frees the
    // generator.
    return TakeGeneratedText(generator, done, out);
}
