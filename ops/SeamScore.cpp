#include "ops/SeamScore.h"
