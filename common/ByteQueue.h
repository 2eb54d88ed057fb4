#pragma once
// Fixed-capacity byte ring in front of the frame scan. Storage is allocated
// once; a full queue discards further bytes.

#include <cstdint>
#include <memory>

namespace oz {

class bQueue {
public:
    explicit bQueue(unsigned capacity);
    bQueue(const bQueue&) = delete;
    bQueue& operator=(const bQueue&) = delete;

    // 0 stored, 1 full (byte discarded), -1 no storage.
    int put(std::uint8_t byte);
    // Head byte, removed; 0 when empty or no storage.
    std::uint8_t get();
    // Byte at position i from the head; 0 when i >= count or no storage.
    [[nodiscard]] std::uint8_t peek(unsigned i) const;
    // Drops n bytes from the head; more than held clears the queue.
    void skip(unsigned n);
    // Position of the first occurrence of value; -1 when absent, empty or no storage.
    [[nodiscard]] long find(std::uint8_t value) const;
    // count; -1 when no storage.
    [[nodiscard]] long size() const;
    void clear();

    [[nodiscard]] unsigned capacity() const { return m_capacity; }

private:
    std::unique_ptr<std::uint8_t[]> m_storage;
    std::uint32_t m_head = 0;
    std::uint32_t m_tail = 0;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
};

} // namespace oz
