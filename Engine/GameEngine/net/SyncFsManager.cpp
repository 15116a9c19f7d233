#include "GameEngine/net/SyncFsManager.h"

#include "GameEngine/net/HttpCancelFlag.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

namespace SyncFs {

namespace {

std::mutex& HostLock() {
    static std::mutex lock;
    return lock;
}
String& Host() {
    static String host;
    return host;
}

} // namespace

Manager& Manager::Get() {
    static Manager manager;
    return manager;
}

bool Manager::InitializeAt(const String& baseFolder) {
    Clear();
    Ptr<ResourceConcreteLocation> data, staging, meta;
    ResourceConcreteLocation_Directory::Create(data, Symbol("<SyncFs>/Data/"), baseFolder + "Data/", true);
    ResourceConcreteLocation_Directory::Create(staging, Symbol("<SyncFs>/Temp/"), baseFolder + "Temp/", true);
    ResourceConcreteLocation_Directory::Create(meta, Symbol("<SyncFs>/Meta/"), baseFolder + "Meta/", true);
    if (!data || !staging || !meta)
        return false;
    // Downloads from the web service may override data, never code.
    for (const Ptr<ResourceConcreteLocation>* location : {&data, &staging, &meta})
        (*location)->SetDataOnly(true);
    mpData = data;
    mpStaging = staging;
    mpMeta = meta;
    return true;
}

void Manager::Clear() {
    Cancel();
    {
        const std::lock_guard<std::mutex> guard(mETagLock);
        mETags.clear();
    }
    mpData = nullptr;
    mpMeta = nullptr;
    mpStaging = nullptr;
}

void Manager::SetManifestHost(const String& host) {
    const std::lock_guard<std::mutex> guard(HostLock());
    Host() = host;
}

String Manager::GetManifestHost() {
    const std::lock_guard<std::mutex> guard(HostLock());
    return Host();
}

String Manager::GetManifestURL(const String& name) const {
    const String host = GetManifestHost();
    if (host.empty())
        return String();
    String url("https://");
    url += host;
    url += "/1/syncfs/";
    url += name;
    url += ".json";
    return url;
}

String Manager::GetETag(const String& name) const {
    const std::lock_guard<std::mutex> guard(mETagLock);
    const auto found = mETags.find(name);
    return found == mETags.end() ? String() : found->second;
}

void Manager::SetETag(const String& name, const String& etag) {
    const std::lock_guard<std::mutex> guard(mETagLock);
    mETags[name] = etag;
}

HttpHeaderMap Manager::GetRequestHeaders(const String& name) const {
    HttpHeaderMap headers;
    const String etag = GetETag(name);
    if (!etag.empty()) {
        String quoted("\"");
        quoted += etag;
        quoted += "\"";
        headers["If-None-Match"] = quoted;
    }
    return headers;
}

void Manager::Cancel() { HttpCancelFlag::Set(); }
void Manager::ClearCancel() { HttpCancelFlag::Clear(); }
bool Manager::IsCancelled() { return HttpCancelFlag::IsSet(); }

} // namespace SyncFs
