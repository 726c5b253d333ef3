#include "message_table.h"

#include "byte_reader.h"

namespace resource_check {

// MESSAGE_RESOURCE_DATA: a count of blocks, each {low ID, high ID, offset
// to its entries}; each entry {length (with itself), flags (1: UTF-16), text}.
std::map<std::uint32_t, MessageEntry> ReadMessageTable(const std::vector<std::uint8_t>& bytes) {
    std::map<std::uint32_t, MessageEntry> entries;
    ByteReader table(bytes);
    const std::uint32_t blocks = table.Dword();
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t low = table.Dword();
        const std::uint32_t high = table.Dword();
        const std::uint32_t offset = table.Dword();
        ByteReader entry(bytes);
        entry.Skip(offset);
        for (std::uint32_t id = low; id <= high; ++id) {
            const std::size_t start = entry.Offset();
            const std::uint16_t length = entry.Word();
            const std::uint16_t flags = entry.Word();
            MessageEntry message;
            message.unicode = (flags & 1u) != 0;
            const std::size_t textBytes = length >= 4 ? length - 4u : 0u;
            for (std::size_t i = 0; i < textBytes; i += message.unicode ? 2 : 1) {
                const wchar_t c = message.unicode ? static_cast<wchar_t>(entry.Word()) : static_cast<wchar_t>(entry.Byte());
                if (c != L'\0') message.text.push_back(c);
            }
            if (entry.Offset() != start + length) throw std::runtime_error("a message's length does not add up");
            entries[id] = message;
        }
    }
    return entries;
}

}  // namespace resource_check
