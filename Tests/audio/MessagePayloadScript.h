#pragma once

// Runs message_payloads.py (AUDIO_MESSAGE_WRITER) over input lines and
// hands back what it printed: payloads written from the messages' field
// layouts, or (with --decode) the fields it reads from payload bytes by the
// same layouts. Empty, with the script's failure, when it did not run.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace MessagePayloadScript {

using Bytes = std::vector<uint8_t>;

// A field value as the script reads and prints it.
inline std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

inline Bytes Run(const std::vector<std::string>& lines, const char* options = "") {
    char name[] = "/tmp/message_payloads_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return {};
    FILE* const input = fdopen(fd, "w");
    for (const std::string& line : lines)
        std::fprintf(input, "%s\n", line.c_str());
    std::fclose(input);
    const std::string command = std::string("python3 '" AUDIO_MESSAGE_WRITER "' ") + options + " < '" + name + "'";
    FILE* const pipe = popen(command.c_str(), "r");
    Bytes all;
    if (pipe) {
        uint8_t buffer[4096];
        for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            all.insert(all.end(), buffer, buffer + read);
        if (pclose(pipe) != 0) {
            ADD_FAILURE() << "message_payloads.py failed";
            all.clear();
        }
    }
    std::remove(name);
    return all;
}

// The fields the script reads from each payload, one line per payload.
inline std::vector<std::string> Decode(const std::vector<std::pair<std::string, Bytes>>& payloads) {
    std::vector<std::string> lines;
    for (const auto& [message, bytes] : payloads) {
        std::string line = message + " ";
        char hex[3];
        for (const uint8_t byte : bytes) {
            std::snprintf(hex, sizeof hex, "%02x", byte);
            line += hex;
        }
        lines.push_back(line);
    }
    const Bytes printed = Run(lines, "--decode");
    std::vector<std::string> decoded;
    std::string current;
    for (const uint8_t byte : printed) {
        if (byte == '\n') {
            decoded.push_back(current);
            current.clear();
        } else {
            current += char(byte);
        }
    }
    EXPECT_EQ(decoded.size(), payloads.size()) << "the decoder failed";
    return decoded;
}

} // namespace MessagePayloadScript
