#pragma once
// The flight's raw log: one CR LF line per accepted frame,
// "yyyy/mm/dd, hh:nn:ss.zzz, HEXBYTES". A record of fewer than two bytes is
// the flight mark.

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

// Parses one line (line end optional). count is set whenever the bytes field
// was reached, even when the read then fails.
[[nodiscard]] bool parseRawRecord(const char* line, std::size_t lineLength, double& time, std::uint8_t* buffer,
                                  std::size_t capacity, std::size_t& count);

// The acquisition program's reader: one line of at most 999 characters (a
// longer line is read in parts). False at the end of the file or on a
// malformed line; at the end of the file nothing is touched.
[[nodiscard]] bool readRawRecord(std::FILE* file, double& time, std::uint8_t* buffer, std::size_t capacity,
                                 std::size_t& count);

} // namespace oz
