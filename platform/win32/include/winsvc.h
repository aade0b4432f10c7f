// service control manager
#pragma once
#include "winnt.h"
