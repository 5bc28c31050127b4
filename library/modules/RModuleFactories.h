#pragma once

// The module families' share of the framework start-up: the factories of the catalogue rows
// whose module classes live here, and the side-chain equalizer that every side-chain filter
// (dynamics processors, the modulators' envelope followers) runs. Nothing registers itself from a
// static initialiser: every program that links the framework calls RegisterFrameworkServices
// once at start-up (Cadmira.so through RegisterProductServices, the test and benchmark programs
// from their main). A program that never does gets an RException when it makes its first
// catalogue module, never a module that passes audio through.

// Registers every service of the framework once per process: the GUI's (RegisterGUIServices) and
// the module families' factories. Safe to call again.
void RegisterFrameworkServices();

// Registers the table (again: registering twice changes nothing). Start-up, or in tests while no
// container builds its catalogue.
void RegisterModuleFactories();
