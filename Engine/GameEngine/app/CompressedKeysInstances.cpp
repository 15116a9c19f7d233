// The compressed keys over the value types of the folders above the value
// templates, in catalogue order.

#include "GameEngine/animation/values/templates/CompressedKeysImpl.h"

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/WalkBoxes.h"

ENGINE_COMPRESSED_KEYS_INSTANTIATE(AnimOrChore);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<D3DMesh>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<Dlg>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<Font>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<PhonemeTable>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<SoundData>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<SoundReverbDefinition>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<SoundBusSnapshot::Snapshot>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<SoundBusSnapshot::SnapshotSuite>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<K3Texture>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(Handle<WalkBoxes>);
ENGINE_COMPRESSED_KEYS_INSTANTIATE(SoundEventName<1>);
