// The extended dialog template as the executable stores it, decoded field by
// field, so that a test can compare it with what the dialog must look like.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace resource_check {

// A name-or-ordinal field: an ordinal (0xFFFF followed by a number) or a
// string, which is empty when the field is absent.
struct NameOrOrdinal {
    bool isOrdinal = false;
    std::uint16_t ordinal = 0;
    std::wstring name;
};

struct DialogItem {
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::int32_t id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal text;
    std::uint16_t extraBytes = 0;
};

struct DialogTemplate {
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::wstring caption;
    bool hasFont = false;
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t charset = 0;
    std::wstring typeface;
    std::vector<DialogItem> items;
};

// Decodes an extended (DIALOGEX) template; throws std::runtime_error saying
// what is wrong when the bytes are not one.
DialogTemplate ParseDialogTemplateEx(const std::vector<std::uint8_t>& bytes);

}  // namespace resource_check
