#pragma once

// The types of the value catalogue's HIGH rows (ValueTypeCatalogue.h),
// complete, for the files that instantiate the value templates over them.

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/animation/values/templates/ValueTypeCatalogue.h"
#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/WalkBoxes.h"
