#pragma once
#include "gui/editors/E.h"
#include "vst3/V.h"
