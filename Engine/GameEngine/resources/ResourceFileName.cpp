#include "GameEngine/resources/ResourceFileName.h"

bool IsSafeResourceFileName(const String& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}
