// Cadmira.so is assembled from the framework's static libraries. The host bindings add their
// exported entry points here as they land; exports.txt lists them.

#include "instance/RProductModule.h"
#include "platform/RPlatformFFT.h"

namespace {
// Hosts keep the library loaded for hours: every FFT size the modules plan is measured once in
// the background and its faster plan swapped in (the estimate serves until then).
const bool measuredFFTPlans = (RPlatform::EnableMeasuredFFTPlans(true), true);
// The module of the product's name is the product's own. (The preset manager and randomizer
// come with the product library: instance/RProductPresetServices.cpp.)
const bool productModule = (InstallProductModuleFactory(), true);
}  // namespace
