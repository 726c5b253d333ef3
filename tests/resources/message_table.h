// A message table resource (RT_MESSAGETABLE) read as data: its blocks of
// IDs and each entry's text, as FormatMessage would find them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace resource_check {

struct MessageEntry {
    bool unicode = false;
    std::wstring text;
};

// Every entry by its ID; throws std::runtime_error (from ByteReader) on a
// table that runs past its end.
std::map<std::uint32_t, MessageEntry> ReadMessageTable(const std::vector<std::uint8_t>& bytes);

}  // namespace resource_check
