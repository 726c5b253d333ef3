#include "dialog_template.h"

#include "byte_reader.h"

#include <stdexcept>

namespace resource_check {
namespace {

constexpr std::uint32_t kSetFont = 0x40;  // DS_SETFONT, also part of DS_SHELLFONT

NameOrOrdinal ReadNameOrOrdinal(ByteReader& reader)
{
    NameOrOrdinal field;
    if (reader.PeekWord() == 0xFFFF) {
        reader.Word();
        field.isOrdinal = true;
        field.ordinal = reader.Word();
        return field;
    }
    field.name = reader.String();
    return field;
}

}  // namespace

DialogTemplate ParseDialogTemplateEx(const std::vector<std::uint8_t>& bytes)
{
    ByteReader reader(bytes);
    const std::uint16_t version = reader.Word();
    const std::uint16_t signature = reader.Word();
    if (version != 1 || signature != 0xFFFF)
        throw std::runtime_error("not an extended dialog template (version " +
                                 std::to_string(version) + ", signature " +
                                 std::to_string(signature) + ")");
    DialogTemplate dialog;
    dialog.helpId = reader.Dword();
    dialog.exStyle = reader.Dword();
    dialog.style = reader.Dword();
    const std::uint16_t itemCount = reader.Word();
    dialog.x = reader.Short();
    dialog.y = reader.Short();
    dialog.cx = reader.Short();
    dialog.cy = reader.Short();
    dialog.menu = ReadNameOrOrdinal(reader);
    dialog.windowClass = ReadNameOrOrdinal(reader);
    dialog.caption = reader.String();
    if ((dialog.style & kSetFont) != 0) {
        dialog.hasFont = true;
        dialog.pointSize = reader.Word();
        dialog.weight = reader.Word();
        dialog.italic = reader.Byte();
        dialog.charset = reader.Byte();
        dialog.typeface = reader.String();
    }
    for (std::uint16_t i = 0; i < itemCount; ++i) {
        reader.Align(4);
        DialogItem item;
        item.helpId = reader.Dword();
        item.exStyle = reader.Dword();
        item.style = reader.Dword();
        item.x = reader.Short();
        item.y = reader.Short();
        item.cx = reader.Short();
        item.cy = reader.Short();
        item.id = static_cast<std::int32_t>(reader.Dword());
        item.windowClass = ReadNameOrOrdinal(reader);
        item.text = ReadNameOrOrdinal(reader);
        item.extraBytes = reader.Word();
        reader.Skip(item.extraBytes);
        dialog.items.push_back(item);
    }
    return dialog;
}

}  // namespace resource_check
