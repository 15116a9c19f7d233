#pragma once

// The "token" document of the service's answer to the credentials: a JSON
// object whose string member "account" is the player's token and whose
// string member "customercohort", when there is one, is the cohort. Only
// the object's own members count; a member of another type counts as
// missing, and of repeated members the last one wins. Any thread.

#include "GameEngine/core/String.h"

#include <cstddef>

struct WebTokenDocument {
    // False for a text that is not one JSON object: nothing else is set.
    bool mbIsObject = false;
    // Empty when "account" is missing.
    String mToken;
    bool mbHasCohort = false;
    String mCohort;

    static WebTokenDocument Read(const char* text, size_t length);
};
