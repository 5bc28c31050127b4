#pragma once
#include "gui/G.h"
#include "core/B.h"
