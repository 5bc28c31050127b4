// Cadmira.so is assembled from the framework's static libraries. The host bindings add their
// exported entry points here as they land; exports.txt lists them.
