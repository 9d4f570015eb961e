#include "ops/WeightSeam.h"
