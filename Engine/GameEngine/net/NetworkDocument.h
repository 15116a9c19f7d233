#pragma once

// One named JSON document of a web-service exchange, owned by its
// collection (NetworkDocumentCollection). A document added for sending has
// no address; one received from a response names the temporary resource
// "<Temp>/IN_<name>" that holds its text.

#include "GameEngine/core/String.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <cstdint>

// mFlags: the document came from a response.
constexpr uint32_t kNetworkDocumentIncoming = 2;
// The response's manifest gave another status than "success", or the
// response had no manifest.
constexpr uint32_t kNetworkDocumentFailed = 4;
// The response named it in a way that cannot be a file name; it was never
// stored and stays failed whatever the manifest says.
constexpr uint32_t kNetworkDocumentRefusedName = 8;

struct NetworkDocument {
    uint32_t mFlags = 0;
    ResourceAddressString mAddress;
    String mName;
    String mError;  // the manifest's status when it was not "success"
    // A received document's text, when its collection keeps them in memory.
    String mText;

    bool IsIncoming() const { return (mFlags & kNetworkDocumentIncoming) != 0; }
    bool IsFailed() const { return (mFlags & kNetworkDocumentFailed) != 0; }
};
