#pragma once

// The player's identity for the web service: one property set in the
// user's folder, "qbcd.prop", holding the machine's identifiers and the
// named credentials (the account among them, "qbnaccount"). Load refreshes
// the identifiers and takes the launcher's login; Upload sends everything
// to the "auth" service, whose answer gives the token and cohort headers.
//
// The file holds a password: its secret fields (a password, a token, a
// ticket, a PIN) are kept sealed with the user's key from the platform's
// data protection, in the set and in the file alike, and are opened only
// for GetCredential and an upload; a secret that cannot be sealed is not
// kept. The file is written owner-only, always whole through a temporary
// file renamed over it, and its values go to no log, event or console line. An upload goes only to an https service address (the
// transport verifies the server); any other address is refused before
// anything is sent.
//
// Main thread, except an upload's completion, which runs on an "HTTP" pool
// worker and reads the credential names copied when the upload began.

#include <cstdint>
#include <functional>

class PropertySet;
class String;
template <class T, class Less>
class Set;
template <class K, class V, class Less>
class Map;

using WebCredentialNames = Set<String, std::less<String>>;
using WebCredentialData = Map<String, String, std::less<String>>;

// Called once per upload with the credential names, the error (empty on
// success) and the caller's data: on the main thread when the upload never
// left, on the worker otherwise.
using WebCredentialsCallback = void (*)(const WebCredentialNames& names, const String& error, void* userData);

class WebCredentials {
public:
    static constexpr const char kUserFolder[] = "<User>/";
    static constexpr const char kFileName[] = "qbcd.prop";
    static constexpr const char kMachineIdentifiersKey[] = "machineidentifiers";
    static constexpr const char kCredentialsKey[] = "credentials";
    static constexpr const char kDataKey[] = "data";
    static constexpr const char kAccountName[] = "qbnaccount";
    // Where the launcher leaves the login, in the per-user registry.
    static constexpr const char kLauncherSection[] = "Launcher";
    static constexpr const char kLauncherLoginKey[] = "login";
    static constexpr const char kLauncherPasswordKey[] = "pwd";
    static constexpr const char kTokenDocument[] = "token";
    static constexpr int32_t kUploadTimeoutSeconds = 2000;

    static constexpr const char kMissingError[] = "Missing";
    static constexpr const char kNoCredentialsError[] = "No Credentials";
    // The service address is not https: nothing was sent.
    static constexpr const char kInsecureServiceError[] = "Credentials go to an https service only";
    // A name or value that is not UTF-8, or a name the documents refuse.
    static constexpr const char kUnsendableError[] = "Credentials cannot be written as JSON";

    static void Initialize();
    // Empties the standard web headers and forgets the file unsaved.
    static void Shutdown();
    static bool IsInitialized();

    // The file's set, opened (made when missing, replaced empty when
    // damaged) on the first call from the main thread. Null without
    // "<User>/", before Initialize, and off the main thread before then.
    static PropertySet* GetPropertySet();
    // Writes the set to the file. False when it could not.
    static bool Save();

    static void Load();
    static void GetCredentialList(WebCredentialNames& out);
    // The credential's data into `out` (equal keys overwritten), or
    // kMissingError in `error` with `out` untouched.
    static void GetCredential(const String& name, WebCredentialData& out, String& error);
    static void ClearCredential(const String& name);
    // An empty `data` keeps the credential's old data.
    static void AddCredential(const String& name, const WebCredentialData& data, bool bUpload,
                              WebCredentialsCallback callback, void* userData);
    static void Upload(WebCredentialsCallback callback, void* userData);

    // The JSON object of a map's entries, written by yajl's generator, the
    // names lower-cased (A to Z only) when asked. False for text that is
    // not UTF-8.
    static bool WriteJsonObject(const WebCredentialData& entries, bool bLowerNames, String& out);
};
