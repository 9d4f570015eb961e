#include "ops/OffsetSeam.h"
