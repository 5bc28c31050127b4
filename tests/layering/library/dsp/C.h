#pragma once
#  include <vst3/Y.h>
#include "modules/M.h"
