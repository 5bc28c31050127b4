#pragma once

// The GUI's share of the framework start-up, in one call: the windows module and its fonts, the
// textured module styles with the built-in style, colour schemes through the preset manager, the
// layout registry's element creators, the control menus, the piano zoomer, the plug-in window
// creator and the caption's screenshot gesture. RegisterFrameworkServices (modules/
// RModuleFactories.h) calls it; a program that links the GUI without the modules calls it itself.
// Each registrar is defined beside what it installs.
void RegisterGUIServices();
