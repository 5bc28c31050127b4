#pragma once

// The creators of the element keywords (RElementCreators.cpp), and the toolkit services the edit
// control takes from this layer. The registry asks for each creator when it is made.
// Threads: the user-interface thread.

#include <memory>

#include "gui/layout/RLayoutRegistry.h"

// The creator of an element keyword (any case), or null for a text that is none.
std::unique_ptr<RElementCreator> MakeElementCreator(RTextRef keyword);

// Hands the edit control its scroll bars and its context menu (REditHooks).
void InstallEditHooks();
