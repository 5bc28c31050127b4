#pragma once
#include "dsp/C.h"
