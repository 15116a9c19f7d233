/*
 * Adds the mixer creation operation to a value type's description, in one plain function that the
 * per-type templates share.
 */
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"

#include "GameEngine/containers/ContainerMeta.h"

void AnimationMixerGlue::InstallCreation(MetaClassDescription& description, MetaOperationDescription& record,
                                         MetaOperation fn) {
    ContainerMeta::InstallOnce(description, record, eMetaOpCreateAnimationMixer, fn);
}
