#include "memfile.h"
