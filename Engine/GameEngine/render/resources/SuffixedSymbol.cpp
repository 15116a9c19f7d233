/*
 * Builds the key by continuing the base symbol in two steps.
 */
#include "GameEngine/render/resources/SuffixedSymbol.h"

Symbol MakeSuffixedSymbol(const Symbol& base, const char* text) {
    Symbol key = Symbol::Concat(base, " - ");
    return key.Concat(text);
}
