// The single values over the catalogue's types of the folders above the value
// templates, and over LocationInfo, a scene record.

#include "GameEngine/animation/values/templates/SingleValueImpl.h"

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/WalkBoxes.h"

ENGINE_SINGLE_VALUE_INSTANTIATE(AnimOrChore);
ENGINE_SINGLE_VALUE_INSTANTIATE(LocationInfo);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<D3DMesh>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<Dlg>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<Font>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<PhonemeTable>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<SoundData>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<SoundEventData>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<SoundEventSnapshotData>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<SoundReverbDefinition>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<SoundBusSnapshot::Snapshot>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<SoundBusSnapshot::SnapshotSuite>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<K3Texture>);
ENGINE_SINGLE_VALUE_INSTANTIATE(Handle<WalkBoxes>);
ENGINE_SINGLE_VALUE_INSTANTIATE(SoundEventName<1>);
