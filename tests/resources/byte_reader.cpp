#include "byte_reader.h"

namespace resource_check {

void ByteReader::Need(std::size_t size) const
{
    if (size > m_bytes.size() - m_offset)
        throw std::runtime_error("resource ends at byte " + std::to_string(m_bytes.size()) +
                                 " while " + std::to_string(size) + " more bytes are needed at " +
                                 std::to_string(m_offset));
}

std::uint32_t ByteReader::Unsigned(std::size_t size)
{
    Need(size);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(m_bytes[m_offset + i]) << (8 * i);
    m_offset += size;
    return value;
}

std::uint16_t ByteReader::PeekWord() const
{
    Need(2);
    return static_cast<std::uint16_t>(m_bytes[m_offset] | (m_bytes[m_offset + 1] << 8));
}

std::wstring ByteReader::String()
{
    std::wstring text;
    for (std::uint16_t unit = Word(); unit != 0; unit = Word())
        text.push_back(static_cast<wchar_t>(unit));
    return text;
}

void ByteReader::Align(std::size_t alignment)
{
    const std::size_t padding = (alignment - m_offset % alignment) % alignment;
    // Padding after the last item may be left out at the very end.
    if (padding > m_bytes.size() - m_offset)
        m_offset = m_bytes.size();
    else
        m_offset += padding;
}

void ByteReader::Skip(std::size_t count)
{
    Need(count);
    m_offset += count;
}

}  // namespace resource_check
