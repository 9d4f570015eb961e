#include "ops/Speckle.h"
