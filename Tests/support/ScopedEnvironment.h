/*
 * Keeps a journal of earlier values, one entry per Set call, which the destructor replays
 * backwards.
 */
#pragma once

// Sets environment variables for one test (null unsets one) and puts the old
// values back, newest first, when it goes.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        // Backwards matters when a name is set twice: unset, then "1", then "2" saves nothing and
        // "1"; the replay writes "1", then unsets it.
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    void Set(const char* name, const char* value) {
        const char* const old = std::getenv(name);
        // Copied before the change, since setenv may invalidate getenv's pointer; nullopt keeps
        // unset apart from empty.
        mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    void Set(const char* name, const std::string& value) { Set(name, value.c_str()); }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};
