#include "core/RException.h"

#include <utility>

#include "core/RString.h"

struct RException::Texts
{
    RString context;
    RString message;
};

RException::RException(const char* message, int32_t code)
    : texts(new Texts{RString(), RString(message)}), code(code)
{
}

RException::RException(const RString& message, int32_t code)
    : texts(new Texts{RString(), message}), code(code)
{
}

RException::RException(const RString& context, const RString& message, int32_t code)
    : texts(new Texts{context, message}), code(code)
{
}

const RString& RException::GetMessage() const
{
    static const RString empty;
    return texts ? texts->message : empty;
}

const RString& RException::GetContext() const
{
    static const RString empty;
    return texts ? texts->context : empty;
}

std::string RException::GetMessageUTF8() const { return GetMessage().ToUTF8String(); }

RException::RException(const RException& other)
    : texts(other.texts ? new Texts(*other.texts) : nullptr), code(other.code)
{
}

RException::RException(RException&& other) noexcept
    : texts(std::exchange(other.texts, nullptr)), code(other.code)
{
}

RException& RException::operator=(const RException& other)
{
    if (this != &other)
    {
        Texts* copy = other.texts ? new Texts(*other.texts) : nullptr;
        delete texts;
        texts = copy;
        code = other.code;
    }
    return *this;
}

RException& RException::operator=(RException&& other) noexcept
{
    if (this != &other)
    {
        delete texts;
        texts = std::exchange(other.texts, nullptr);
        code = other.code;
    }
    return *this;
}

RException::~RException() { delete texts; }
