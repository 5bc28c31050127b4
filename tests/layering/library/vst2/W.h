#pragma once
#include "vst3/V.h"
