#include "GameEngine/animation/values/templates/CompressedKeysImpl.h"

#include "GameEngine/animation/values/CompressedPathInfoKeyHooks.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/properties/PropertySet.h"

int32_t CompressedKeysDetail::RefuseKeys(MetaStream& stream, const char* format, uint32_t count) {
    return stream.RefuseRead("Compressed keys", format, count);
}

// The catalogue rows this folder sees, in catalogue order.
ENGINE_COMPRESSED_KEYS_INSTANTIATE(bool);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Color);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(float);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<PropertySet>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(int32_t);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(PhonemeKey);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Quaternion);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(String);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Symbol);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Transform);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(uint64_t);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Vector3);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Polar);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(CompressedPathBlockingValue::CompressedPathInfoKey);
