#pragma once

// The serializer's stored layouts taken from a plain function of the test.

#include "GameEngine/meta/MetaOperations.h"

template <const MetaStoredLayout* (*Retrieve)(uint64_t typeSymbolCrc, uint32_t versionCrc)>
class StoredLayoutsFrom final : public MetaStoredLayoutService {
public:
    const MetaStoredLayout* RetrieveStoredLayout(uint64_t typeSymbolCrc, uint32_t versionCrc) override {
        return Retrieve(typeSymbolCrc, versionCrc);
    }
};
