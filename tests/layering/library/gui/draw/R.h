#pragma once
#include "gui/window/G.h"
#include "dsp/C.h"
