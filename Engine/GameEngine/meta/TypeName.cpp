/*
 * Builds compound type names at run time and interns them, so equal spellings share one permanent
 * pointer. Both composers assemble a string and pass it to Intern, which searches and appends
 * under one lock.
 */
#include "GameEngine/meta/TypeName.h"

#include "Platform/win32/Win32.h"

#include <cstring>
#include <deque>
#include <string>

namespace {

// Composed names live as long as the process: descriptions keep the pointers.
struct NamePool {
    Win32::CriticalSection mLock;
    // A deque's push_back leaves existing strings in place, so c_str() pointers already returned
    // stay valid.
    std::deque<std::string> mNames;
};

NamePool& GetNamePool() {
    static NamePool pool;
    return pool;
}

const char* Intern(std::string&& name) {
    NamePool& pool = GetNamePool();
    Win32::ScopedLock lock(pool.mLock);
    for (const std::string& existing : pool.mNames) {
        if (existing == name)
            return existing.c_str();
    }
    pool.mNames.push_back(std::move(name));
    return pool.mNames.back().c_str();
}

}

namespace TypeNameDetail {

const char* ComposeTemplate(const char* head, const char* const* args, size_t count) {
    std::string name(head);
    name += '<';
    for (size_t i = 0; i < count; ++i) {
        if (i != 0)
            name += ',';
        name += args[i];
    }
    // With head "class DCArray", argument "class DCArray<class String>" gives "class DCArray<class
    // DCArray<class String> >".
    if (name.back() == '>')
        name += ' ';
    name += '>';
    return Intern(std::move(name));
}

const char* ComposeSuffix(const char* inner, const char* suffix) {
    std::string name(inner);
    name += suffix;
    return Intern(std::move(name));
}

}
