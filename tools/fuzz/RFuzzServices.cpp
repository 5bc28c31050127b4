// Linked into every fuzz target that links the product and the whole framework: their services
// are registered at start-up, as Cadmira.so registers them when a host loads it.

#include "instance/RProductPresetServices.h"

namespace {
const bool services = (RegisterProductServices(), true);
}  // namespace
