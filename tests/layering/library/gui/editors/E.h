#pragma once
#include "plugin/P.h"
#include "gui/controls/K.h"
#include "modules/dynamics/M.h"
