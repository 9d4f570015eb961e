#include "io/FileNames.h"
