// Cadmira.so is assembled from the framework's static libraries. The host bindings add their
// exported entry points here as they land; exports.txt lists them.

#include "instance/RProductModule.h"
#include "instance/RProductPresetServices.h"
#include "platform/RPlatformFFT.h"

namespace {
// Every service of the framework and the product, before any host asks for anything.
const bool services = (RegisterProductServices(), true);
// Hosts keep the library loaded for hours: every FFT size the modules plan is measured once in
// the background and its faster plan swapped in (the estimate serves until then).
const bool measuredFFTPlans = (RPlatform::EnableMeasuredFFTPlans(true), true);
// The module of the product's name is the product's own.
const bool productModule = (InstallProductModuleFactory(), true);
}  // namespace
