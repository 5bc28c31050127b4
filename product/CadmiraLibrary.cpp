// Cadmira.so is assembled from the framework's static libraries. The host bindings add their
// exported entry points here as they land; exports.txt lists them.

#include "instance/RProductModule.h"
#include "instance/RProductPresetServices.h"
#include "platform/RPlatformFFT.h"

namespace {
// Every service of the framework and the product, before any host asks for anything.
const bool services = (RegisterProductServices(), true);
// Every FFT size the modules plan is measured once in the background into the wisdom files of the
// user's cache folder, from which every later process plans it measured at once (this one keeps
// the plans it made: a render never depends on when the measuring ran).
const bool measuredFFTPlans = (RPlatform::EnableMeasuredFFTPlans(true), true);
// The module of the product's name is the product's own.
const bool productModule = (InstallProductModuleFactory(), true);
}  // namespace
