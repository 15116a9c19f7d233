#pragma once

// Lines written to the console while it lives, for tests that check what the
// engine reported.

#include "GameEngine/core/Console.h"

#include <string>

class ConsoleCapture {
public:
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

    const std::string& Text() const { return mText; }
    void Clear() { mText.clear(); }

private:
    static void Listen(const TextBuffer::Line& line, void* user) {
        static_cast<ConsoleCapture*>(user)->mText += line.GetText();
        static_cast<ConsoleCapture*>(user)->mText += '\n';
    }
    std::string mText;
};
