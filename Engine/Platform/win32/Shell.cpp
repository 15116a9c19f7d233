/*
 * Checks a web address and hands it either to a replaceable hook or to a spawned xdg-open. The
 * hook is process-wide state, read anew by each OpenURL call after the address has passed the
 * check.
 */
#include "Platform/win32/Shell.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace Win32 {
namespace {

struct OpenHook {
    std::atomic<URLOpenHook> mHook{nullptr};
    std::atomic<void*> mUserData{nullptr};
};
OpenHook& Hook() {
    static OpenHook hook;
    return hook;
}

bool HasSchemePrefix(const std::string& url, const char* scheme) {
    const size_t length = std::strlen(scheme);
    return url.size() > length && ::strncasecmp(url.c_str(), scheme, length) == 0;
}

bool SpawnOpener(const std::string& url) {
    char program[] = "xdg-open";
    std::string argument = url;
    char* const arguments[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return false;
    // Reaped aside: the opener may wait for the browser it starts.
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
    return true;
}

} // namespace

bool IsOpenableURL(const std::string& url) {
    if (!HasSchemePrefix(url, "http://") && !HasSchemePrefix(url, "https://"))
        return false;
    // The cast keeps UTF-8 bytes from 0x80 up out of the control range, where a signed char would
    // be negative.
    for (const char c : url) {
        if (uint8_t(c) <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool OpenURL(const std::string& url) {
    if (!IsOpenableURL(url))
        return false;
    OpenHook& hook = Hook();
    // Loaded once, so the pointer tested is the pointer called.
    if (const URLOpenHook replacement = hook.mHook.load())
        return replacement(url, hook.mUserData.load());
    return SpawnOpener(url);
}

void SetURLOpenHook(URLOpenHook hook, void* userData) {
    // User data goes first: a thread that sees the new hook then sees its data too.
    Hook().mUserData.store(userData);
    Hook().mHook.store(hook);
}

} // namespace Win32
