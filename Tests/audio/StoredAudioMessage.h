#pragma once

// A message that keeps its own payload, for tests that hold messages longer
// than the queue buffer they were read from stays valid, or that hand a
// made-up message to a handler.

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadQueues.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

struct StoredMessage {
    Symbol mType;
    std::vector<uint8_t> mPayload;

    StoredMessage() = default;
    StoredMessage(Symbol type, std::vector<uint8_t> payload) : mType(type), mPayload(std::move(payload)) {}
    explicit StoredMessage(const AudioMessage& message)
        : mType(message.mType), mPayload(message.mPayload.begin(), message.mPayload.end()) {}

    // Valid while this lives.
    operator AudioMessage() const { return AudioMessage{mType, std::span<const uint8_t>(mPayload)}; }
    template <class T>
    bool ReadPayload(T& out) const {
        return AudioMessage(*this).ReadPayload(out);
    }
};

// Every report the context has gathered, taken batch by batch as the main
// thread would over as many frames as it needs.
inline std::vector<StoredMessage> TakeAllReports(AudioThreadContext& context) {
    std::vector<StoredMessage> reports;
    for (;;) {
        context.FlushReplies();
        std::vector<AudioMessage> batch;
        context.GetMainThreadQueue().TakeAll(batch);
        if (batch.empty())
            return reports;
        for (const AudioMessage& message : batch)
            reports.emplace_back(message);
    }
}
