// cadmira-rbx: reads a settings tree in any stored form (XML text, RBX, compressed or not) and
// writes it in the zlib-compressed RBX form. The build runs it to make the product's embedded
// definition and default state from their checked-in XML. Usage: cadmira-rbx input output

#include <cstdio>

#include "core/RException.h"
#include "core/RString.h"
#include "io/RXmlElement.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cadmira-rbx input output\n");
        return 2;
    }
    try {
        RXmlElement tree;
        tree.LoadFromFile(RString(argv[1]));
        tree.SaveToFile(RString(argv[2]), true);
    } catch (const RException& failure) {
        std::fprintf(stderr, "cadmira-rbx: %s: %s\n", argv[1], failure.GetMessage().ToUTF8String().c_str());
        return 1;
    }
    return 0;
}
