#pragma once
#include "plugin/P.h"
#include "vst2/W.h"
