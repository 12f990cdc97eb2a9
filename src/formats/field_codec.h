// The binary field encoding of the system's data files ("settings.dat", the
// day log files): little-endian Integers, Booleans as Integers, length-prefixed
// 8-bit texts, Floats as regional decimal text, Date/Time as Integer groups.
// Each routine reads or writes one field at the stream's position and leaves
// the stream behind it. Stateless; safe on any thread for distinct streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/datetime.h"
#include "os/stream.h"

namespace hox {

// Writers; stream failures come out as the stream's own errors.
void StreamWriteInteger(TStream& stream, int32_t value);
// True is written as -1, false as 0.
void StreamWriteBoolean(TStream& stream, bool value);
// Value holds 8-bit (Windows-1252) bytes; callers convert from UTF-8.
void StreamWriteString(TStream& stream, std::string_view value);
// The regional general text of Value (15 significant digits) as a String.
void StreamWriteFloat(TStream& stream, double value);
// Year, month, day of Value rounded to the nearest millisecond.
void StreamWriteDate(TStream& stream, TDateTime value);
// Hour, minute, second, millisecond of Value rounded to the nearest millisecond.
void StreamWriteTime(TStream& stream, TDateTime value);
void StreamWriteDateTime(TStream& stream, TDateTime value);

// Readers. A stream that ends inside a field, and a String byte count that is
// negative or reaches beyond the end of the stream, raise EReadError (the
// latter before anything is allocated). Invalid contents of a Float, Date or
// Time raise EConvertError once all bytes of the field are consumed.
int32_t StreamReadInteger(TStream& stream);
// Any non-zero Integer is true.
bool StreamReadBoolean(TStream& stream);
// Returns the 8-bit (Windows-1252) bytes; callers convert to UTF-8.
std::string StreamReadString(TStream& stream);
// Parsed with the regional decimal separator.
double StreamReadFloat(TStream& stream);
// Each Integer is taken as unsigned 16-bit (upper bits ignored).
TDateTime StreamReadDate(TStream& stream);
TDateTime StreamReadTime(TStream& stream);
TDateTime StreamReadDateTime(TStream& stream);

}  // namespace hox
