#pragma once

// RLayoutRegistry: the process-wide keyword registry of the layout language, which maps the
// element and value keywords of layout descriptions to the creators that build them. The
// registry is kept in the library globals (`layoutRegistry`): GetLayoutRegistry makes it on first
// use, and stopping the framework's services deletes it, so the next use makes it again.
// What is here is that lifetime; the keyword tables come with the layout language.
// Threads: the user-interface thread.

#include "core/RLibraryGlobals.h"

class RLayoutRegistry : public RLibraryOwnedObject {};

// The one registry, made under the module registry's lock (which stopping the services holds).
RLayoutRegistry& GetLayoutRegistry();
