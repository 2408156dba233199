#include "regtools.h"
