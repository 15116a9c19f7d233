#pragma once

// Opening web addresses. Only "http://" and "https://" addresses (scheme in
// any case) without spaces or control characters are opened; they are
// handed to "xdg-open" as its one argument, with no shell in between.
// Anything else is refused.

#include <string>

namespace Win32 {

bool IsOpenableURL(const std::string& url);
// False when refused or when the opener could not be started.
bool OpenURL(const std::string& url);

// Replaces the start of the opener (tests): the hook gets each accepted
// address instead; null restores the real opener.
using URLOpenHook = bool (*)(const std::string& url, void* userData);
void SetURLOpenHook(URLOpenHook hook, void* userData);

} // namespace Win32
