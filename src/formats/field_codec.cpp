/*
 * Reads and writes single fields of the system's binary data files on a TStream. Every field is
 * built on the 32-bit little-endian Integer: Booleans, String byte counts and the parts of a Date
 * or Time are all written as Integers. Floats travel as regional text, and Dates and Times as
 * calendar parts, which the readers rebuild with StrToFloat, TryEncodeDate and TryEncodeTime. A
 * DateTime is a Date field followed by a Time field, and the parts are always read in the order
 * they were written.
 */
#include "formats/field_codec.h"

#include <limits>

#include "formats/regional.h"
#include "formats/text.h"
#include "os/errors.h"

namespace hox {

namespace {

// The reader's view of a Date or Time Integer: its low 16 bits, unsigned.
int Low16(int32_t v) {
    // Example: -1 becomes 65535, and 0x000107E8 becomes 0x07E8, 2024. Negative or oversized parts
    // therefore fail date validation instead of wrapping back into range.
    return static_cast<uint16_t>(static_cast<uint32_t>(v));
}

}  // namespace

void StreamWriteInteger(TStream& stream, int32_t value) {
    // Lowest byte first, whatever the host byte order; -1 gives FF FF FF FF.
    const uint32_t u = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    stream.WriteBuffer(bytes, sizeof bytes);
}

void StreamWriteBoolean(TStream& stream, bool value) {
    StreamWriteInteger(stream, value ? -1 : 0);
}

void StreamWriteString(TStream& stream, std::string_view value) {
    // The count prefix is an int32, so longer text is refused before anything is written.
    if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw ERangeError("Text of " + std::to_string(value.size()) +
                          " bytes is too long for a stream field");
    }
    StreamWriteInteger(stream, static_cast<int32_t>(value.size()));
    if (!value.empty()) {
        stream.WriteBuffer(value.data(), value.size());
    }
}

void StreamWriteFloat(TStream& stream, double value) {
    // FloatToStr yields UTF-8 text, which is converted to the 8-bit form that strings take in the
    // stream.
    StreamWriteString(stream, Utf8ToAnsi(FloatToStr(value)));
}

void StreamWriteDate(TStream& stream, TDateTime value) {
    // An out-of-range value writes 0, 0, 0, which StreamReadDate rejects.
    const TCalendarDate d = DecodeDate(value);
    StreamWriteInteger(stream, d.Year);
    StreamWriteInteger(stream, d.Month);
    StreamWriteInteger(stream, d.Day);
}

void StreamWriteTime(TStream& stream, TDateTime value) {
    const TTimeOfDay t = DecodeTime(value);
    StreamWriteInteger(stream, t.Hour);
    StreamWriteInteger(stream, t.Minute);
    StreamWriteInteger(stream, t.Second);
    StreamWriteInteger(stream, t.Millisecond);
}

void StreamWriteDateTime(TStream& stream, TDateTime value) {
    StreamWriteDate(stream, value);
    StreamWriteTime(stream, value);
}

int32_t StreamReadInteger(TStream& stream) {
    unsigned char bytes[4];
    stream.ReadBuffer(bytes, sizeof bytes);
    // Reassembles the bytes in the writer's order.
    const uint32_t u = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                       static_cast<uint32_t>(bytes[2]) << 16 |
                       static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(u);
}

bool StreamReadBoolean(TStream& stream) {
    return StreamReadInteger(stream) != 0;
}

std::string StreamReadString(TStream& stream) {
    const int32_t n = StreamReadInteger(stream);
    // The count comes from the data: test it before reserving memory for it.
    if (n < 0) {
        throw EReadError("Stream read error: text length " + std::to_string(n) + " is negative");
    }
    if (n > stream.Remaining()) {
        throw EReadError("Stream read error: text length " + std::to_string(n) + " exceeds the " +
                         std::to_string(stream.Remaining()) + " bytes left");
    }
    // A zero count returns an empty string without touching the stream.
    std::string text(static_cast<size_t>(n), '\0');
    if (n > 0) {
        stream.ReadBuffer(text.data(), text.size());
    }
    return text;
}

double StreamReadFloat(TStream& stream) {
    return StrToFloat(AnsiToUtf8(StreamReadString(stream)));
}

TDateTime StreamReadDate(TStream& stream) {
    // All three parts are read before validation, so the stream passes the whole field even when
    // it raises.
    const int year = Low16(StreamReadInteger(stream));
    const int month = Low16(StreamReadInteger(stream));
    const int day = Low16(StreamReadInteger(stream));
    TDateTime date;
    if (!TryEncodeDate(year, month, day, date)) {
        throw EConvertError("Invalid date in stream: year " + std::to_string(year) + ", month " +
                            std::to_string(month) + ", day " + std::to_string(day));
    }
    return date;
}

TDateTime StreamReadTime(TStream& stream) {
    const int hour = Low16(StreamReadInteger(stream));
    const int minute = Low16(StreamReadInteger(stream));
    const int second = Low16(StreamReadInteger(stream));
    const int millisecond = Low16(StreamReadInteger(stream));
    TDateTime time;
    if (!TryEncodeTime(hour, minute, second, millisecond, time)) {
        throw EConvertError("Invalid time in stream: " + std::to_string(hour) + ":" +
                            std::to_string(minute) + ":" + std::to_string(second) + "." +
                            std::to_string(millisecond));
    }
    return time;
}

TDateTime StreamReadDateTime(TStream& stream) {
    // Kept as a separate statement because the operands of + may be evaluated in either order, and
    // the date must be read first.
    const TDateTime date = StreamReadDate(stream);
    return date + StreamReadTime(stream);
}

}  // namespace hox
