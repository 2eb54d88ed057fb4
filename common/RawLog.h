#pragma once
// The flight's raw log: one CR LF line per accepted frame,
// "yyyy/mm/dd, hh:nn:ss.zzz, HEXBYTES". A record of fewer than two bytes is
// the flight mark. RawLogReader.h reads it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace oz {

inline constexpr std::size_t kRawReadBufferSize = 8192;

// The line a record is written as, without its line end.
[[nodiscard]] std::string formatRawRecord(double time, const std::uint8_t* bytes, std::size_t count);

// Writes and flushes one record. False when the file is absent or the write
// or the flush fails.
[[nodiscard]] bool writeRawRecord(std::FILE* file, double time, const std::uint8_t* bytes, std::size_t count);

// Pushes what was written to the disk, so that a power cut (not only a
// stopped program) loses nothing written before. A file that cannot be synced
// (a device) counts as synced.
[[nodiscard]] bool syncRawLog(std::FILE* file);

// Before appending to a log that may end in a torn line (a power cut, a
// failed write): drops what a failed write left buffered and ends a partial
// last line of the file at path, so the next record starts a line of its own
// and a torn record costs that record alone. False when that cannot be done.
[[nodiscard]] bool endRawLine(std::FILE* file, const std::string& path);

} // namespace oz
