#pragma once

// Lines written to the console while it lives, for tests that check what the
// engine reported. Each line keeps the level and category it was stamped
// with.

#include "GameEngine/core/Console.h"

#include <cstring>
#include <string>
#include <vector>

class ConsoleCapture {
public:
    struct Line {
        std::string mText;
        std::string mCategory;   // empty for lines without one
        int32_t mLevel = 0;
    };

    ConsoleCapture() {
        ConsoleBase::Initialize();
        ConsoleBase::GetConsole()->AddListener(&Listen, this);
    }
    ~ConsoleCapture() {
        ConsoleBase::GetConsole()->RemoveListener(&Listen, this);
        ConsoleBase::Shutdown();
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Every line, each followed by '\n'.
    const std::string& Text() const { return mText; }
    const std::vector<Line>& Lines() const { return mLines; }
    void Clear() {
        mText.clear();
        mLines.clear();
    }

    int CountCategory(const char* category) const {
        int count = 0;
        for (const Line& line : mLines)
            count += line.mCategory == (category ? category : "");
        return count;
    }

private:
    static void Listen(const TextBuffer::Line& line, void* user) {
        ConsoleCapture* const self = static_cast<ConsoleCapture*>(user);
        self->mText += line.GetText();
        self->mText += '\n';
        self->mLines.push_back({line.GetText(), line.category ? line.category : "", line.level});
    }
    std::string mText;
    std::vector<Line> mLines;
};
