#pragma once

// Every service the product runs on, registered once per process: the framework's
// (RegisterFrameworkServices) and the product's preset services (preset managers of every preset
// owner, the preset randomizer). Cadmira.so calls it when it is loaded; every other program that
// links the product library calls it at start-up. Safe to call again.
void RegisterProductServices();
