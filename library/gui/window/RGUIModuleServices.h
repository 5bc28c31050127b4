#pragma once

// The GUI's share of the framework start-up. Module objects become RWindowsModule unless the
// product installs its own factory, each module holds a reference on the font library, and
// contents given markup make rich-text documents.
// RGUIModuleServices.cpp registers both with the runtime's service table from a static
// initialiser; the GUI library's link options keep that file in every program that links the
// library, so linking the GUI is what switches its services on.

// Registers the GUI's services (again: registering twice changes nothing).
void RegisterGUIModuleServices();
