#pragma once

// Runs a shell command (a reference script) and collects what it prints.

#include <cstdio>
#include <string>

namespace CommandOutput {

// False when the command cannot start or does not exit with 0.
inline bool Read(const std::string& command, std::string& text) {
    FILE* const pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[65536];
    for (size_t read; (read = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        text.append(buffer, read);
    return pclose(pipe) == 0;
}

} // namespace CommandOutput
