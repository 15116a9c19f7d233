// The lip-sync script functions: filling a phoneme table. Each is a global
// function.

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/script/ScriptFunctions.h"

// (table, phoneme name, animation or chore) -> nothing. The phoneme's entry
// plays the resource; a table that cannot be had, or a resource of any other
// type, changes nothing.
SCRIPT_FUNCTION(PhonemeTableAddAnimation) {
    const Handle<PhonemeTable> hTable = call.GetHandleOf<PhonemeTable>(1);
    const Symbol phoneme = call.GetSymbol(2);
    const HandleBase resource = call.GetHandle(3);
    PhonemeTable* const table = hTable.Get();
    if (!table || resource.IsEmpty())
        return call.Return();
    MetaClassDescription* const type = resource.GetTypeDescription();
    if (type == GetMetaClassDescription<Animation>()) {
        Handle<Animation> animation;
        animation.Assign(resource);
        table->SetPhonemeAnimation(phoneme, animation);
    } else if (type == GetMetaClassDescription<Chore>()) {
        Handle<Chore> chore;
        chore.Assign(resource);
        table->SetPhonemeAnimation(phoneme, chore);
    }
    return call.Return();
}

SCRIPT_COLLECTION(LipSync,
    SCRIPT_ENTRY(PhonemeTableAddAnimation))
