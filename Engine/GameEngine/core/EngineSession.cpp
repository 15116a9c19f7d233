/*
 * Initialising a function-local static makes concurrent first callers agree on one value.
 */
#include "GameEngine/core/EngineSession.h"

#include <ctime>

uint64_t EngineSessionID() {
    static const uint64_t session = uint64_t(std::time(nullptr));
    return session;
}
