// The plug-in library must export exactly its documented entry points: a host that finds a stray
// symbol may bind to it, and a missing one means the host cannot load the plug-in.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/RTestSandbox.h"

namespace {

template <typename T>
T ReadAt(const std::string& image, size_t offset)
{
    if (offset > image.size() || image.size() - offset < sizeof(T))
        throw std::runtime_error("ELF file is truncated");
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

// Names of the functions and objects the shared library defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& image)
{
    auto header = ReadAt<Elf64_Ehdr>(image, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");
    std::set<std::string> names;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        auto section = ReadAt<Elf64_Shdr>(image, header.e_shoff + size_t{i} * header.e_shentsize);
        if (section.sh_type != SHT_DYNSYM)
            continue;
        auto strings = ReadAt<Elf64_Shdr>(image, header.e_shoff + size_t{section.sh_link} * header.e_shentsize);
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            auto symbol = ReadAt<Elf64_Sym>(image, section.sh_offset + at);
            unsigned bind = ELF64_ST_BIND(symbol.st_info), type = ELF64_ST_TYPE(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC))
                continue;
            size_t nameAt = strings.sh_offset + symbol.st_name;
            if (nameAt >= image.size())
                throw std::runtime_error("symbol name outside the file");
            names.insert(std::string(image.c_str() + nameAt, strnlen(image.c_str() + nameAt, image.size() - nameAt)));
        }
    }
    return names;
}

std::set<std::string> ListedExports()
{
    std::istringstream lines(RTest::ReadWholeFile(CADMIRA_EXPORTS_FILE));
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            names.insert(line);
    return names;
}

}  // namespace

TEST(LibraryExports, ExactlyTheListedEntryPoints)
{
    std::set<std::string> exported = DefinedDynamicSymbols(RTest::ReadWholeFile(CADMIRA_LIBRARY_PATH));
    EXPECT_EQ(exported, ListedExports());
}
