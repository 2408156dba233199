#include "regionalsettings.h"
