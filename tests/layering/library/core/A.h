#pragma once
#include <vector>
#include "core/B.h"
#include "gui/window/Missing.h"
#include "io/F.h"
