#include "reminderstore.h"
