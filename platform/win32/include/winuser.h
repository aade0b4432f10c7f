// string resources and the few user-interface calls in use
#pragma once
#include "winnt.h"
