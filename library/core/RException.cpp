#include "core/RException.h"

#include <utility>

// Until the string type is part of the build only 8-bit messages can be raised; GetMessage and
// GetContext arrive with it.
struct RException::Texts
{
    std::string message;
};

RException::RException(const char* message, int32_t code)
    : texts(new Texts{message ? message : ""}), code(code)
{
}

std::string RException::GetMessageUTF8() const
{
    if (!texts)
        return {};
    std::string utf8;
    for (unsigned char c : texts->message)
    {
        if (c < 0x80)
        {
            utf8 += static_cast<char>(c);
        }
        else
        {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}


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
