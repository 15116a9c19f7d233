#include "GameEngine/net/HttpFrontEnd.h"

namespace {
bool gbInitialized = false;
}

void HttpFrontEnd::Initialize() {
    gbInitialized = true;
}

void HttpFrontEnd::Shutdown() {
    // No request can be made yet, so there is nothing in flight to wait for.
    gbInitialized = false;
}

bool HttpFrontEnd::IsInitialized() {
    return gbInitialized;
}

uint32_t HttpFrontEnd::GetInFlightCount() {
    return 0;
}
