/*
 * Holds the non-template refusal helper and instantiates CompressedKeys<T> for the catalogue types
 * that the header declares extern, so that files including only the header need not.
 */
#include "GameEngine/animation/values/templates/CompressedKeysImpl.h"

#include "GameEngine/animation/values/CompressedPathInfoKeyHooks.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/properties/PropertySet.h"

int32_t CompressedKeysDetail::RefuseKeys(MetaStream& stream, const char* format, uint32_t count) {
    return stream.RefuseRead("Compressed keys", format, count);
}

// The catalogue rows this folder sees, in catalogue order.
ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_COMPRESSED_KEYS_ROW, ENGINE_VALUE_TYPE_SKIP)
