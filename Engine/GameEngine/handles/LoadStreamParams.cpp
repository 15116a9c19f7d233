/*
 * Defines the constructors and destructor where Blowfish, only declared in the header, is
 * included.
 */
#include "GameEngine/handles/LoadStreamParams.h"

#include "GameEngine/resources/Blowfish.h"

LoadStreamParams::LoadStreamParams() = default;

LoadStreamParams::LoadStreamParams(const Ptr<Blowfish>& cipher) : mpCipher(cipher) {}

LoadStreamParams::~LoadStreamParams() = default;
