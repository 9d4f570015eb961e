#include "io/Clipboard.h"
