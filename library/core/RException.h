#pragma once

// RException: the one exception type of the framework.
//
// Every error is raised as an RException thrown by value and caught by reference. It carries
// the message a user or caller sees, a second "context" text that raise sites leave empty, and
// an integer failure class (see RExceptionCode). Catch sites read only the message.
//
// The header does not need the complete RString (RString.h itself raises RExceptions), so the
// texts live behind a pointer; copies share the strings' heap blocks and stay cheap.

#include <cstdint>
#include <string>

class RString;
class RFormatter;

// Failure classes. The code is recorded with the exception; no caller branches on it.
enum RExceptionCode : int32_t
{
    kExceptionGeneral = 0,            // "Index out of range.", "Could not acquire lock.", ...
    kExceptionNotImplemented = 1,     // "Service \"...\" is not implemented."
    kExceptionInvalidArgument = 2,    // "Invalid seek origin.", "Invalid filter type."
    kExceptionOverBudget = 3,         // outside input that would cost more than its bound
    kExceptionStreamContent = 256,    // bad stream contents, input/output failures
    kExceptionOpenFailure = 257,      // open or codec initialisation failures
    kExceptionNotInitialized = 258,   // "File stream is not initialized."
    kExceptionNetwork = 512,          // sockets
    kExceptionHttp = 513,             // HTTP protocol
    kExceptionGraphicsDevice = 768    // drawing device
};

class RException
{
public:
    // 8-bit message, read as the characters U+0000 to U+00FF. Usable before any RString exists.
    explicit RException(const char* message, int32_t code = kExceptionGeneral);
    explicit RException(const RString& message, int32_t code = kExceptionGeneral);
    RException(const RString& context, const RString& message, int32_t code);

    RException(const RException& other);
    RException(RException&& other) noexcept;
    RException& operator=(const RException& other);
    RException& operator=(RException&& other) noexcept;
    virtual ~RException();

    // Builds an exception whose message is the formatter's result text; this is how messages
    // with placeholders are raised. Defined beside the format engine.
    static RException FromFormatter(const RString& context, const RFormatter& formatter,
                                    int32_t code);

    const RString& GetMessage() const;
    const RString& GetContext() const;
    int32_t GetCode() const { return code; }

    // The message as UTF-8, for diagnostics and test output. Allocates.
    std::string GetMessageUTF8() const;

private:
    struct Texts;
    Texts* texts;  // owned; null only in a moved-from exception (its texts then read as empty)
    int32_t code;
};
