#include "ByteQueue.h"

namespace oz {

bQueue::bQueue(unsigned capacity) : m_capacity(capacity)
{
    if (capacity > 0)
        m_storage = std::make_unique<std::uint8_t[]>(capacity);
}

int bQueue::put(std::uint8_t byte)
{
    if (!m_storage)
        return -1;
    // One slot stays free so that a full ring never looks empty.
    if (m_count + 1 > m_capacity - 1)
        return 1;
    m_storage[m_tail] = byte;
    m_tail = (m_tail + 1) % m_capacity;
    ++m_count;
    return 0;
}

std::uint8_t bQueue::get()
{
    if (!m_storage || m_count == 0)
        return 0;
    const std::uint8_t byte = m_storage[m_head];
    m_head = (m_head + 1) % m_capacity;
    --m_count;
    return byte;
}

std::uint8_t bQueue::peek(unsigned i) const
{
    if (!m_storage || i >= m_count)
        return 0;
    return m_storage[(m_head + i) % m_capacity];
}

void bQueue::skip(unsigned n)
{
    if (!m_storage)
        return;
    if (n > m_count) {
        clear();
        return;
    }
    m_head = (m_head + n) % m_capacity;
    m_count -= n;
}

long bQueue::find(std::uint8_t value) const
{
    if (!m_storage)
        return -1;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (m_storage[(m_head + i) % m_capacity] == value)
            return static_cast<long>(i);
    }
    return -1;
}

long bQueue::size() const
{
    if (!m_storage)
        return -1;
    return static_cast<long>(m_count);
}

void bQueue::clear()
{
    m_head = 0;
    m_tail = 0;
    m_count = 0;
}

} // namespace oz
