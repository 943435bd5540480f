#include "korvi_theme.h"
