#pragma once
#include "gui/window/G.h"
#include "gui/editors/E.h"
