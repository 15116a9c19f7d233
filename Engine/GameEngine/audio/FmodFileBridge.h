#pragma once

// The audio middleware reads every sound and bank through the engine's
// resources, never from a path. A file is named "<location>/<name>": the
// Symbol of the concrete resource location holding it and the Symbol of the
// resource's name, each in lower-case hexadecimal without leading zeros.
//
// The four callbacks run on the middleware's file and stream threads,
// several at once; each file handle is used by one thread at a time. A
// thread without an engine context borrows one on its first read; the
// borrowed contexts are kept in a locked list and given back by
// ShutdownFileSystem, which runs once the middleware and its threads are
// gone.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "Platform/audio/Types.h"

String FormatSoundFileName(Symbol location, Symbol name);
// The reverse: false unless the text is two hexadecimal numbers of at most
// 16 digits each, with one "/" between them and nothing else.
bool ParseSoundFileName(const char* text, Symbol& location, Symbol& name);

// The lock the four callbacks run under. The audio thread makes it once the
// middleware exists and deletes it at its end, after the middleware and its
// threads are gone; until it exists the callbacks run unguarded.
void CreateFileSystemLock();
void DestroyFileSystemLock();
bool HasFileSystemLock();

// Installs the callbacks on the middleware's low-level system.
FMOD_RESULT InstallFileSystem(FMOD::System* system);
void ShutdownFileSystem();

// The callbacks as the middleware calls them.
namespace FmodFileCallbacks {
FMOD_RESULT Open(const char* name, unsigned int* fileSize, void** handle);
FMOD_RESULT Close(void* handle);
FMOD_RESULT Read(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead);
FMOD_RESULT Seek(void* handle, unsigned int position);
} // namespace FmodFileCallbacks
