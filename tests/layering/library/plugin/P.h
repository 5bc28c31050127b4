#pragma once
#include "gui/window/G.h"
#include "gui/editors/E.h"
#include "modules/dynamics/M.h"
#include "core/B.h"
