#pragma once

// The text of a JSON meta stream's document, written from its tree.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class DataStream;
class JSONTree;

// The document's text, in one engine-heap block that grows as needed, or,
// with a target, passed on to it each time the block fills.
class JSONOutput {
public:
    static constexpr size_t kInitialCapacity = 0x10000;
    static constexpr size_t kTargetChunk = 0x40000;
    static constexpr size_t kLimit = UINT32_MAX - 64;   // the largest engine-heap block

    JSONOutput() = default;
    explicit JSONOutput(DataStream* target) : mpTarget(target) {}
    ~JSONOutput();
    JSONOutput(const JSONOutput&) = delete;
    JSONOutput& operator=(const JSONOutput&) = delete;

    // Room for `count` more characters at End(); null once anything failed.
    char* Reserve(size_t count) {
        if (mbFailed)
            return nullptr;
        if (mCapacity - mSize >= count)
            return mpData + mSize;
        return Grow(count);
    }
    void Commit(size_t count) { mSize += count; }
    // Room for `count` characters in all, made now if the heap has it; the
    // text still grows as needed when it does not.
    void Prepare(size_t count);

    void Put(char c) {
        if (char* const at = Reserve(1)) {
            *at = c;
            ++mSize;
        }
    }
    void Append(const char* text, size_t length) {
        if (length == 0)
            return;
        if (char* const at = Reserve(length)) {
            memcpy(at, text, length);
            mSize += length;
        }
    }
    void Append(const char* text) { Append(text, strlen(text)); }

    // With a target: passes on what is left. False when any write to the
    // target failed (the text is still counted to its end).
    bool Finish();

    // The length of the whole text so far.
    size_t GetSize() const { return mPassedOn + mSize; }
    bool Failed() const { return mbFailed; }
    bool TooLarge() const { return mbTooLarge; }

private:
    char* Grow(size_t count);
    void PassOn();

    DataStream* const mpTarget = nullptr;
    char* mpData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
    size_t mPassedOn = 0;
    bool mbFailed = false;
    bool mbTooLarge = false;
    bool mbTargetFailed = false;
};

// Writes the tree below its root (which has no key). A versioned document keeps
// the values of nodes that hold several, or values beside members, in
// "Stream Data" arrays; a plain one drops them. Answers how many it dropped.
uint64_t WriteJsonDocument(JSONOutput& out, const JSONTree& tree, bool versioned);

// Reading's half of the raw-byte escape of the writer: turns the code points
// that stand for raw bytes back into the bytes, in place; the new length.
size_t RestoreRawBytes(char* text, size_t length);
