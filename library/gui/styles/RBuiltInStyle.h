#pragma once

// The framework's embedded resources as the build makes them (tools/generate_builtin_style.py):
// a resource library whose entry "rstyle" is the built-in style description with its images and
// fonts. The styles library registers them as the framework's embedded resources at start-up
// (unless a program registered its own first); they are read when the framework's services
// start. Constant bytes: any thread.

#include <cstdint>
#include <span>

// The embedded resource library image.
std::span<const unsigned char> GetBuiltInResources();
// Registers GetBuiltInResources as the framework's embedded resources when none are registered.
void RegisterBuiltInResources();
