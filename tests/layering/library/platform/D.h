#pragma once
#include <pthread.h>
#include "platform/E.h"
#include "E.h"
#include "core/B.h"
