// cadmira-rbx: settings trees between their stored forms.
//
//   cadmira-rbx INPUT OUTPUT        any stored form (XML text, RBX, compressed or not) to the
//                                   zlib-compressed RBX form; the build makes the product's
//                                   embedded definition and default state from XML this way
//   cadmira-rbx --xml FILE          prints a binary tree or a plug-in state (zlib or plain) as
//                                   indented XML; XML input is printed as well
//   cadmira-rbx --rbx FILE OUTPUT   turns XML that --xml printed back into the binary form
//
// The XML of --xml is the framework's own XML with what text alone would lose: the root's
// "rbx-form" says whether the binary form was zlib-compressed, and an element's "rbx-types" gives
// the type of each attribute (and of "#", the element's value) whose text does not tell it. A
// text that is a whole decimal integer is an integer, one with a point or an exponent a double,
// anything else text; the types are i (integer), d (double), f (float), s (text), S (text as
// Base64 of its UTF-8, for texts XML does not carry exactly), b and z (bytes, plain or zlib data,
// as Base64). So --xml then --rbx gives back the same bytes; --xml checks that before it prints.
// Element and attribute names that are not XML names (the parameters' "#" keys) are printed with
// each unit outside the name characters as _xHHHH_ (and an underscore that would start such a
// form as _x005F_), the encoding .NET's XmlConvert.EncodeName uses, so any XML reader takes them.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "core/RBase64.h"
#include "core/RBuffer.h"
#include "core/RException.h"
#include "core/RString.h"
#include "core/RTextCodec.h"
#include "core/RVariant.h"
#include "io/RMemoryStream.h"
#include "io/RXmlBinary.h"
#include "io/RXmlElement.h"

namespace {

const char* const kFormAttribute = "rbx-form";
const char* const kTypesAttribute = "rbx-types";
const char* const kValueKey = "#";

int Usage()
{
    std::fprintf(stderr,
                 "usage: cadmira-rbx INPUT OUTPUT\n"
                 "       cadmira-rbx --xml FILE\n"
                 "       cadmira-rbx --rbx FILE.xml OUTPUT\n");
    return 2;
}

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

RString FromUtf8(const std::string& bytes)
{
    return DecodeUTF8Lossless(reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<int64_t>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        throw RException(RString(std::strerror(errno)));
    std::vector<uint8_t> bytes;
    uint8_t piece[65536];
    size_t n = 0;
    while ((n = std::fread(piece, 1, sizeof(piece), file)) > 0)
        bytes.insert(bytes.end(), piece, piece + n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw RException(RString("read error"));
    return bytes;
}

// ---- Texts of typed values

enum class RKind { kInteger, kDouble, kText };

// What an unannotated text stands for.
RKind KindOfText(const std::string& text)
{
    if (text.empty())
        return RKind::kText;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos &&
        (text[i] != '0' || text.size() == i + 1)) {
        int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size())
            return RKind::kInteger;
    }
    if (text.find_first_of(".eE") != std::string::npos &&
        text.find_first_not_of("0123456789.eE+-") == std::string::npos) {
        double value = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && std::isfinite(value))
            return RKind::kDouble;
    }
    return RKind::kText;
}

std::string DoubleText(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    std::string text(buffer, end);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string FloatText(float value)
{
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
}

std::string Base64Of(const uint8_t* bytes, int64_t size)
{
    RMemoryStream stream;
    if (size > 0)
        stream.Write(bytes, size);
    RString out;
    EncodeStreamBase64(stream, out, true, false);
    return Utf8(out);
}

RBuffer BytesOfBase64(const std::string& text)
{
    RMemoryStream stream;
    DecodeBase64ToStream(stream, RString(FromUtf8(text)), false);
    RBuffer bytes;
    stream.Detach(bytes);
    return bytes;
}

// True when the XML text form carries the text unchanged: no control characters, no lone
// surrogates or raw-byte escapes, no white space at the ends, and, for an element's value (whose
// white space the XML reader folds), no white space at all.
bool TravelsAsXML(const RString& text, bool elementValue)
{
    const int32_t n = text.GetLength();
    if (n > 0 && (text.CharAt(0) == u' ' || text.CharAt(n - 1) == u' ' || text.CharAt(0) == 0xFEFF))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = text.CharAt(i);
        if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || (elementValue && c == u' '))
            return false;
    }
    return !elementValue || n <= 40;
}

// The text of a value and the type it needs written down ("" when its text tells it).
void TextOfValue(const RVariant& value, bool elementValue, std::string& text, std::string& type)
{
    type.clear();
    switch (value.GetType()) {
        case RVariant::kInt64:
        case RVariant::kInt32:
        case RVariant::kInt16:
        case RVariant::kInt8:
            text = std::to_string(value.GetInt64());
            return;
        case RVariant::kFloat:
            text = FloatText(value.GetFloat());
            type = "f";
            return;
        case RVariant::kDouble:
            text = DoubleText(value.GetDouble());
            if (KindOfText(text) != RKind::kDouble)
                type = "d";
            return;
        case RVariant::kText: {
            const RString content(value.GetText());
            if (!TravelsAsXML(content, elementValue)) {
                RBuffer utf8;
                content.ToUTF8(utf8, false);
                text = Base64Of(utf8.GetData(), utf8.GetSize());
                type = "S";
                return;
            }
            text = Utf8(content);
            if (KindOfText(text) != RKind::kText)
                type = "s";
            return;
        }
        case RVariant::kBinary: {
            const RBuffer* buffer = value.GetBuffer();
            text = buffer ? Base64Of(buffer->GetData(), buffer->GetSize()) : std::string();
            type = value.IsCompressed() ? "z" : "b";
            return;
        }
        default:
            throw RException(RString("The tree holds a value of an unknown type."));
    }
}

// The typed value that a text and its type (empty: told by the text) stand for.
RVariant ValueOfText(const std::string& text, const std::string& type)
{
    RVariant value;
    const std::string kind = !type.empty()                         ? type
                             : KindOfText(text) == RKind::kInteger ? "i"
                             : KindOfText(text) == RKind::kDouble  ? "d"
                                                                   : "s";
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (kind == "i") {
        int64_t number = 0;
        if (std::from_chars(first, last, number).ec != std::errc())
            throw RException(RString(("not an integer: " + text).c_str()));
        value.SetInt64(number);
    } else if (kind == "d" || kind == "f") {
        double number = 0.0;
        if (text == "nan" || text == "-nan")
            number = std::copysign(std::nan(""), text[0] == '-' ? -1.0 : 1.0);
        else if (text == "inf" || text == "-inf")
            number = text[0] == '-' ? -INFINITY : INFINITY;
        else if (kind == "d" && std::from_chars(first, last, number).ec != std::errc())
            throw RException(RString(("not a number: " + text).c_str()));
        if (kind == "f") {
            float single = static_cast<float>(number);
            if (std::isfinite(number) && std::from_chars(first, last, single).ec != std::errc())
                throw RException(RString(("not a number: " + text).c_str()));
            value.SetFloat(single);
        } else {
            value.SetDouble(number);
        }
    } else if (kind == "s") {
        value.SetText(FromUtf8(text));
    } else if (kind == "S") {
        const RBuffer bytes = BytesOfBase64(text);
        value.SetText(DecodeUTF8Lossless(bytes.GetData(), bytes.GetSize()));
    } else if (kind == "b" || kind == "z") {
        const RBuffer bytes = BytesOfBase64(text);
        value.SetStoredBytes(bytes.GetData(), bytes.GetSize(), kind == "z");
    } else {
        throw RException(RString(("unknown type " + kind + " in " + kTypesAttribute).c_str()));
    }
    return value;
}

// ---- Names

bool IsNameUnit(char16_t unit, bool first)
{
    const bool letter =
        (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') || unit == '_' || unit == ':';
    return letter || (!first && ((unit >= '0' && unit <= '9') || unit == '.' || unit == '-'));
}

int HexDigit(char16_t unit)
{
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    if (unit >= 'A' && unit <= 'F')
        return unit - 'A' + 10;
    if (unit >= 'a' && unit <= 'f')
        return unit - 'a' + 10;
    return -1;
}

// The unit of an _xHHHH_ form starting at `at`, or -1.
int32_t EscapedUnitAt(const RString& name, int32_t at)
{
    if (at + 7 > name.GetLength() || name[at] != '_' || name[at + 1] != 'x' || name[at + 6] != '_')
        return -1;
    int32_t unit = 0;
    for (int32_t k = 2; k < 6; ++k) {
        const int digit = HexDigit(name[at + k]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

RString EncodeName(const RString& name)
{
    RString out;
    for (int32_t i = 0; i < name.GetLength(); ++i) {
        const char16_t unit = name[i];
        if (IsNameUnit(unit, i == 0) && !(unit == '_' && EscapedUnitAt(name, i) >= 0)) {
            out += unit;
            continue;
        }
        char form[8];
        std::snprintf(form, sizeof(form), "_x%04X_", static_cast<unsigned>(unit));
        out += RTextRef(form);
    }
    return out;
}

RString DecodeName(const RString& name)
{
    RString out;
    for (int32_t i = 0; i < name.GetLength(); ++i) {
        const int32_t unit = EscapedUnitAt(name, i);
        if (unit < 0) {
            out += name[i];
            continue;
        }
        out += static_cast<char16_t>(unit);
        i += 6;
    }
    return out;
}

// ---- Trees

// Copies a typed tree into one of texts, with the types that the texts do not tell.
void ToTextTree(const RXmlElement& typed, RXmlElement& out)
{
    std::string types, text, type;
    for (const RAttributeNode* node = typed.GetAttributes().GetFirst(); node; node = node->GetNext()) {
        TextOfValue(node->GetValue(), false, text, type);
        RVariant value;
        value.SetText(FromUtf8(text));
        const RString name = EncodeName(RString(node->GetName()));
        out.GetAttributes().Append(new RAttributeNode(RAttributeKey(name), value));
        if (!type.empty())
            types += (types.empty() ? "" : " ") + Utf8(name) + ":" + type;
    }
    if (!typed.GetValue().IsEmpty()) {
        TextOfValue(typed.GetValue(), true, text, type);
        RVariant value;
        value.SetText(FromUtf8(text));
        out.SetValue(value);
        if (!type.empty())
            types += (types.empty() ? "" : " ") + std::string(kValueKey) + ":" + type;
    }
    if (!types.empty()) {
        RVariant value;
        value.SetText(FromUtf8(types));
        out.GetAttributes().Append(new RAttributeNode(RAttributeKey(kTypesAttribute), value));
    }
    for (const RXmlElement* child = typed.GetFirstChild(); child; child = child->GetNextSibling())
        ToTextTree(*child, *new RXmlElement(EncodeName(child->GetName()), &out));
}

// The reverse: a tree of texts with its types back into a typed tree.
void ToTypedTree(const RXmlElement& texts, RXmlElement& out)
{
    std::vector<std::pair<std::string, std::string>> types;
    if (const RAttributeNode* node = texts.FindAttribute(RAttributeKey(kTypesAttribute))) {
        const std::string list = Utf8(node->GetValue().GetString());
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos)
                end = list.size();
            const std::string entry = list.substr(at, end - at);
            const size_t colon = entry.rfind(':');
            if (colon == std::string::npos)
                throw RException(
                    RString(("malformed " + std::string(kTypesAttribute) + ": " + list).c_str()));
            types.emplace_back(entry.substr(0, colon), entry.substr(colon + 1));
            at = end + 1;
        }
    }
    auto typeOf = [&](const std::string& name) {
        for (const auto& [key, type] : types)
            if (key == name)
                return type;
        return std::string();
    };
    for (const RAttributeNode* node = texts.GetAttributes().GetFirst(); node; node = node->GetNext()) {
        const std::string name = Utf8(RString(node->GetName()));
        if (name == kTypesAttribute || name == kFormAttribute)
            continue;
        const RVariant value = ValueOfText(Utf8(node->GetValue().GetString()), typeOf(name));
        out.GetAttributes().Append(
            new RAttributeNode(RAttributeKey(DecodeName(RString(node->GetName()))), value));
    }
    if (!texts.GetValue().IsEmpty())
        out.SetValue(ValueOfText(Utf8(texts.GetValue().GetString()), typeOf(kValueKey)));
    for (const RXmlElement* child = texts.GetFirstChild(); child; child = child->GetNextSibling())
        ToTypedTree(*child, *new RXmlElement(DecodeName(child->GetName()), &out));
}

std::vector<uint8_t> BinaryForm(const RXmlElement& typed, bool compress)
{
    RMemoryStream stream;
    typed.SaveRBX(stream, compress);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// The typed tree and binary form that an --xml text tree stands for.
std::vector<uint8_t> BinaryOfTextTree(const RXmlElement& texts, RXmlElement& typed)
{
    const RAttributeNode* form = texts.FindAttribute(RAttributeKey(kFormAttribute));
    const std::string name = form ? Utf8(form->GetValue().GetString()) : "zlib";
    if (name != "zlib" && name != "plain")
        throw RException(RString(("unknown " + std::string(kFormAttribute) + " " + name).c_str()));
    typed.SetName(DecodeName(texts.GetName()));
    ToTypedTree(texts, typed);
    return BinaryForm(typed, name == "zlib");
}

int PrintXML(const char* path)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    RMemoryStream stream;
    stream.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
    RXmlElement tree;
    bool binary = true;
    try {
        tree.LoadRBX(stream);
    } catch (const RException&) {
        binary = false;
        stream.Seek(0, 0);
        tree.Load(stream);
    }
    const bool plain = binary && bytes.size() >= 4 && std::memcmp(bytes.data(), kRBXMagic, 4) == 0;

    RXmlElement texts(EncodeName(tree.GetName()));
    RVariant form;
    form.SetText(RString(plain ? "plain" : "zlib"));
    texts.GetAttributes().Append(new RAttributeNode(RAttributeKey(kFormAttribute), form));
    ToTextTree(tree, texts);
    RMemoryStream xml;
    texts.SaveXML(xml, false, false);

    // What --rbx will make of the printed text must be the file's own bytes.
    if (binary) {
        RMemoryStream reread;
        reread.AttachData(xml.GetData(), xml.GetSize());
        RXmlElement parsed, typed;
        parsed.LoadXML(reread);
        if (BinaryOfTextTree(parsed, typed) != bytes)
            throw RException(RString("the tree does not come back byte for byte from XML"));
    }
    std::fwrite(xml.GetData(), 1, static_cast<size_t>(xml.GetSize()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int WriteBinary(const char* path, const char* outputPath)
{
    RXmlElement texts, typed;
    texts.LoadFromFile(RString(path));
    const std::vector<uint8_t> bytes = BinaryOfTextTree(texts, typed);
    const RAttributeNode* form = texts.FindAttribute(RAttributeKey(kFormAttribute));
    const bool compress = !form || Utf8(form->GetValue().GetString()) != "plain";
    // Saved atomically, as the framework saves every file: a failure leaves an old file whole.
    typed.SaveToFile(RString(outputPath), compress);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* failing = argc > 1 ? argv[argc > 2 ? 2 : 1] : "";
    try {
        if (argc == 3 && std::strcmp(argv[1], "--xml") == 0)
            return PrintXML(argv[2]);
        if (argc == 4 && std::strcmp(argv[1], "--rbx") == 0)
            return WriteBinary(argv[2], argv[3]);
        if (argc != 3 || argv[1][0] == '-')
            return Usage();
        failing = argv[1];
        RXmlElement tree;
        tree.LoadFromFile(RString(argv[1]));
        tree.SaveToFile(RString(argv[2]), true);
    } catch (const RException& failure) {
        std::fprintf(stderr, "cadmira-rbx: %s: %s\n", failing, failure.GetMessage().ToUTF8String().c_str());
        return 1;
    }
    return 0;
}
