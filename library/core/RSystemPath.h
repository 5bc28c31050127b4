#pragma once

// Crossing between framework paths (RString) and system paths (UTF-8 bytes), and the failure
// message of a file operation. Shared by the file-system functions and the file stream.

#include <string>

#include "core/RString.h"

// The path as the system takes it (RString::ToUTF8; raw-byte escapes become their bytes).
// False, with EINVAL as the last file error, when the path holds a zero character: the system
// would read only the part before it and act on another path.
bool ToSystemPath(const RString& path, std::string& out);

// A name or path from the system as text; bytes that are not UTF-8 are kept as raw-byte
// escapes, so ToSystemPath gives the same bytes back.
RString FromSystemPath(const std::string& path);

// Raises RException (empty context, code 0) with the format filled with the arguments, then one
// blank and GetLastErrorText().
[[noreturn]] void ThrowFileError(const char* format, const RString& first);
[[noreturn]] void ThrowFileError(const char* format, const RString& first, const RString& second);
