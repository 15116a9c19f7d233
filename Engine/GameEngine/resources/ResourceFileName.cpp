#include "GameEngine/resources/ResourceFileName.h"

bool IsSafeResourceFileName(const String& name) {
    // Some systems drop trailing dots, so "..." names the folder itself too.
    if (name.find_first_not_of('.') == String::npos)
        return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}
