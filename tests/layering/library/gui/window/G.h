#pragma once
#include "plugin/P.h"
#include "gui/draw/R.h"
