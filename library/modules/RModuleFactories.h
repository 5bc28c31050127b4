#pragma once

// The module families' share of the framework start-up: the factories of the catalogue rows
// whose module classes live here, and the side-chain equalizer that every side-chain filter
// (dynamics processors, the modulators' envelope followers) runs. RModuleFactories.cpp calls
// RegisterModuleFactories from a static initialiser; the modules library's link options keep that
// file in every program that links the library (Cadmira.so, the test programs), so linking the
// modules is what gives the catalogue its module classes.

// Registers the table (again: registering twice changes nothing). Start-up, or in tests while no
// container builds its catalogue.
void RegisterModuleFactories();
