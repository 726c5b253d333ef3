// Reads little-endian fields from a resource's bytes and refuses to run past
// its end, so that a truncated or malformed resource fails a check instead of
// reading stray memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace resource_check {

class ByteReader {
public:
    explicit ByteReader(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}

    std::size_t Offset() const { return m_offset; }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint16_t PeekWord() const;
    std::uint32_t Dword() { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::int16_t Short() { return static_cast<std::int16_t>(Word()); }
    // A zero-terminated UTF-16 string.
    std::wstring String();
    // Moves on to the next multiple of `alignment` from the start.
    void Align(std::size_t alignment);
    void Skip(std::size_t count);

private:
    std::uint32_t Unsigned(std::size_t size);
    void Need(std::size_t size) const;

    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_offset = 0;
};

}  // namespace resource_check
