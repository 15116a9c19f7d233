/*
 * Registers four script collections, one after another: sound events, the sound system, sound play
 * and audio voices. A new collection needs both a declaration and a registration call here.
 */
#include "GameEngine/soundmodules/SoundModulesScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(SoundEvent);
DECLARE_SCRIPT_COLLECTION(SoundSystem);
DECLARE_SCRIPT_COLLECTION(SoundPlay);
DECLARE_SCRIPT_COLLECTION(AudioVoice);

void RegisterSoundModulesScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_SoundEvent());
    RegisterScriptCollection(GetScriptCollection_SoundSystem());
    RegisterScriptCollection(GetScriptCollection_SoundPlay());
    RegisterScriptCollection(GetScriptCollection_AudioVoice());
}
