#pragma once

// The string table and the version block. The desktop entry and the AppStream
// metainfo beside this file repeat the block's name and maker; a test holds
// them equal. The block is the one the original program's resources carry,
// field for field: its 1.0 stays as it is when a release changes, and the
// release's own version is the project's (ZARVELO_VERSION).

#include <array>
#include <cstdint>
#include <string_view>

#include "res/resource.h"

namespace zarvelo {

struct StringResource {
    int id;
    std::string_view text;  // UTF-8
};

inline constexpr StringResource kStringTable[] = {
    {IDS_ABOUTBOX, "Inf&o über Morvandel..."},
};

// The text of a string resource; empty when the table lacks it.
constexpr std::string_view FindStringResource(int id)
{
    for (const StringResource& s : kStringTable)
        if (s.id == id) return s.text;
    return {};
}

struct VersionString {
    std::string_view key;
    std::string_view value;
};

struct VersionBlock {
    std::array<std::uint16_t, 4> fileVersion;
    std::array<std::uint16_t, 4> productVersion;
    std::uint32_t flagsMask;
    std::uint32_t flags;
    std::uint32_t os;        // VOS__WINDOWS32
    std::uint32_t fileType;  // VFT_APP
    std::uint32_t subtype;
    std::string_view stringTable;  // language and code page of the strings below
    std::array<VersionString, 12> strings;
    std::uint16_t language;
    std::uint16_t codePage;

    constexpr std::string_view Find(std::string_view key) const
    {
        for (const VersionString& s : strings)
            if (s.key == key) return s.value;
        return {};
    }
};

inline constexpr VersionBlock kVersionBlock = {
    {1, 0, 0, 0},
    {1, 0, 0, 0},
    0x3F,
    0,
    0x4,
    0x1,
    0,
    "040704b0",
    {{
        {"Comments", ""},
        {"CompanyName", "Zarvelo-Team"},
        {"FileDescription", "Crypts a file with some algorithms"},
        {"FileVersion", "1.0"},
        {"InternalName", "Zarvelo"},
        {"LegalCopyright", "Copyright © 2026 Zarvelo-Team"},
        {"LegalTrademarks", "Freeware"},
        {"OriginalFilename", "Zarvelo.EXE"},
        {"PrivateBuild", ""},
        {"ProductName", "Anwendung Zarvelo"},
        {"ProductVersion", "1.0"},
        {"SpecialBuild", ""},
    }},
    0x0407,
    0x04B0,
};

}  // namespace zarvelo
