#pragma once

// What the engine's requests send the web service and what they rely on in
// its answers, in one place: the header names, the services and their
// addresses, the content types, the time limits and the status rule. The
// service itself lies outside the engine; every web request takes its names
// from here.

#include <cstdint>

// The services of the web service. Any other number names "unknown".
enum WebServiceKind : int32_t {
    eWebService_Auth = 0,
    eWebService_BulkResource = 1,
    eWebService_Tool = 2,
    eWebService_CloudSync = 3,
    eWebService_SyncFs = 4,
};

namespace WebService {

// Service names, indexed by WebServiceKind.
inline constexpr const char* kServiceNames[] = {"auth", "bulkresource", "tool", "cloudsync", "synchfs"};
inline constexpr int32_t kServiceCount = int32_t(sizeof(kServiceNames) / sizeof(kServiceNames[0]));
inline constexpr const char kUnknownServiceName[] = "unknown";

// The standard headers every request to the service carries; machine id and
// user only while there is no token.
inline constexpr const char kHeaderGame[] = "X-QBN-game";
inline constexpr const char kHeaderPlatform[] = "X-QBN-platform";
inline constexpr const char kHeaderApplicationVersion[] = "X-QBN-applicationVersion";
inline constexpr const char kHeaderRequestTime[] = "X-QBN-requestTime";
inline constexpr const char kHeaderToken[] = "X-QBN-token";
inline constexpr const char kHeaderMachineId[] = "X-QBN-machineId";
inline constexpr const char kHeaderMachineUser[] = "X-QBN-machineUser";
inline constexpr const char kHeaderCustomerCohort[] = "X-QBN-customercohort";

// Headers of particular requests and answers.
inline constexpr const char kHeaderItemKey[] = "X-QBN-itemKey";          // on multi-document answers
inline constexpr const char kHeaderIncludeOnly[] = "X-QBN-includeOnly";  // on resource downloads
inline constexpr const char kHeaderContentType[] = "Content-Type";
inline constexpr const char kHeaderAccept[] = "Accept";
inline constexpr const char kHeaderETag[] = "ETag";                      // exact case
inline constexpr const char kHeaderIfNoneMatch[] = "If-None-Match";

inline constexpr const char kApplicationVersion[] = "1.0.0.1";

// Documents travel as JSON, file transfers as plain bytes.
inline constexpr const char kContentTypeJson[] = "application/json";
inline constexpr const char kContentTypeOctetStream[] = "application/octet-stream";

// Time limits of the service's requests, in seconds.
inline constexpr int32_t kAuthTimeoutSeconds = 2000;
inline constexpr int32_t kBulkResourceTimeoutSeconds = 600;
inline constexpr int32_t kCloudSyncTimeoutSeconds = 10;

// Failure codes of a cloud-sync document's "code" member.
inline constexpr int32_t kCloudSyncRetryCommitCodes[] = {1823, 1824};
inline constexpr int32_t kCloudSyncLockoutCodes[] = {1830, 1832};

// A synced file system's manifest: its fixed base address, this path, the
// file system's name and this extension.
inline constexpr const char kSyncFsManifestPath[] = "/1/syncfs/";
inline constexpr const char kSyncFsManifestExtension[] = ".json";

// Every answer outside 2xx is an error; its text starts with this prefix,
// then the code and the body.
inline constexpr const char kStatusErrorPrefix[] = "Http Status: ";
constexpr bool IsSuccessStatus(int64_t code) { return code >= 200 && code <= 299; }

// A request to a service when no base address is set fails at once with
// this text, before anything goes on the wire.
inline constexpr const char kNoBaseAddressError[] =
    "No web service address: the setting \"Quobrine API URL\" is empty";

} // namespace WebService
