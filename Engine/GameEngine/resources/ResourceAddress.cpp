#include "GameEngine/resources/ResourceAddress.h"
