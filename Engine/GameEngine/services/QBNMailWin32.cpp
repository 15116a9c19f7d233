#include "GameEngine/services/QBNMailWin32.h"

namespace {

QBNMail* gpMailRoot = nullptr;

// The process's own mail root: built with the program's static objects,
// before the engine starts, and destroyed at exit.
struct ProcessMailRoot {
    ProcessMailRoot() { gpMailRoot = &mMail; }
    ~ProcessMailRoot() {
        if (gpMailRoot == &mMail)
            gpMailRoot = nullptr;
    }
    QBNMailWin32 mMail;
};

ProcessMailRoot gProcessMailRoot;

} // namespace

QBNMail* GetMailRoot() { return gpMailRoot; }

void SetMailRoot(QBNMail* mail) { gpMailRoot = mail ? mail : &gProcessMailRoot.mMail; }
