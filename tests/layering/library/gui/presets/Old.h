#pragma once
#include "plugin/P.h"
