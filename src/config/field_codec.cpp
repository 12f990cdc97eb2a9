/*
 * Writes and reads typed fields of a binary stream: integers as four little-endian bytes, booleans
 * as integers, texts as a length followed by raw bytes, floats as texts, and dates and times as
 * groups of integers. Every reader takes exactly the layout its writer produces, so a field must
 * be read back with the reader of the type it was written as, in the same order. Readers throw on
 * lengths the stream cannot hold and on dates or times that do not encode.
 */
#include "config/field_codec.h"

#include <limits>

#include "platform/errors.h"
#include "platform/regional.h"
#include "platform/text.h"

namespace hox {

namespace {

// The reader's view of a Date or Time Integer: its low 16 bits, unsigned.
int Low16(int32_t v) {
    // The inner cast keeps only the low 16 bits and reads them as unsigned, so a stored -1 (FF FF
    // FF FF) becomes 65535, never a negative number.
    return static_cast<uint16_t>(static_cast<uint32_t>(v));
}

}  // namespace

void StreamWriteInteger(TStream& Stream, int32_t Value) {
    // Going through uint32_t makes the shifts below well defined for negative values as well.
    const uint32_t u = static_cast<uint32_t>(Value);
    // Lowest byte first: 258 is written as 02 01 00 00 and -1 as FF FF FF FF.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    Stream.WriteBuffer(bytes, sizeof bytes);
}

void StreamWriteBoolean(TStream& Stream, bool Value) {
    // True goes out as -1, all bits set; StreamReadBoolean takes any nonzero integer as true.
    StreamWriteInteger(Stream, Value ? -1 : 0);
}

void StreamWriteString(TStream& Stream, std::string_view Value) {
    // The length prefix is a signed 32-bit integer, so a longer text could not be read back.
    if (Value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw ERangeError("Text of " + std::to_string(Value.size()) +
                          " bytes is too long for a stream field");
    }
    StreamWriteInteger(Stream, static_cast<int32_t>(Value.size()));
    // An empty text is only its prefix, four zero bytes.
    if (!Value.empty()) {
        Stream.WriteBuffer(Value.data(), Value.size());
    }
}

void StreamWriteFloat(TStream& Stream, double Value) {
    // The float travels as its text, converted from UTF-8 before writing; StreamReadFloat undoes
    // both steps in reverse order.
    StreamWriteString(Stream, Utf8ToAnsi(FloatToStr(Value)));
}

void StreamWriteDate(TStream& Stream, TDateTime Value) {
    // Three integers in the order year, month, day; StreamReadDate expects exactly that order.
    const TCalendarDate d = DecodeDate(Value);
    StreamWriteInteger(Stream, d.Year);
    StreamWriteInteger(Stream, d.Month);
    StreamWriteInteger(Stream, d.Day);
}

void StreamWriteTime(TStream& Stream, TDateTime Value) {
    // Four integers, hour, minute, second, millisecond, in the order StreamReadTime reads them.
    const TTimeOfDay t = DecodeTime(Value);
    StreamWriteInteger(Stream, t.Hour);
    StreamWriteInteger(Stream, t.Minute);
    StreamWriteInteger(Stream, t.Second);
    StreamWriteInteger(Stream, t.Millisecond);
}

void StreamWriteDateTime(TStream& Stream, TDateTime Value) {
    // The date fields come first, then the time fields: seven integers in all, which
    // StreamReadDateTime reads in the same order.
    StreamWriteDate(Stream, Value);
    StreamWriteTime(Stream, Value);
}

int32_t StreamReadInteger(TStream& Stream) {
    unsigned char bytes[4];
    Stream.ReadBuffer(bytes, sizeof bytes);
    // Reassembles the bytes lowest first, the mirror of StreamWriteInteger: 02 01 00 00 gives 258.
    const uint32_t u = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                       static_cast<uint32_t>(bytes[2]) << 16 |
                       static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(u);
}

bool StreamReadBoolean(TStream& Stream) {
    return StreamReadInteger(Stream) != 0;
}

std::string StreamReadString(TStream& Stream) {
    // A negative count and a count beyond the bytes left are both rejected before the string is
    // allocated, so a damaged prefix cannot ask for gigabytes.
    const int32_t n = StreamReadInteger(Stream);
    // The count comes from the data: test it before reserving memory for it.
    if (n < 0) {
        throw EReadError("Stream read error: text length " + std::to_string(n) + " is negative");
    }
    if (n > Stream.Remaining()) {
        throw EReadError("Stream read error: text length " + std::to_string(n) + " exceeds the " +
                         std::to_string(Stream.Remaining()) + " bytes left");
    }
    std::string text(static_cast<size_t>(n), '\0');
    // For n of zero no read happens and the empty string is returned.
    if (n > 0) {
        Stream.ReadBuffer(text.data(), text.size());
    }
    return text;
}

double StreamReadFloat(TStream& Stream) {
    // The reverse of StreamWriteFloat: the stored text is converted to UTF-8 first, then parsed.
    return StrToFloat(AnsiToUtf8(StreamReadString(Stream)));
}

TDateTime StreamReadDate(TStream& Stream) {
    // Separate statements fix the order of the three reads; as arguments of one call their order
    // would be unspecified.
    const int year = Low16(StreamReadInteger(Stream));
    const int month = Low16(StreamReadInteger(Stream));
    const int day = Low16(StreamReadInteger(Stream));
    TDateTime date;
    // Values that do not form a calendar day, such as month 13 or a 65535 that came from a stored
    // -1, throw instead of giving a wrong date.
    if (!TryEncodeDate(year, month, day, date)) {
        throw EConvertError("Invalid date in stream: year " + std::to_string(year) + ", month " +
                            std::to_string(month) + ", day " + std::to_string(day));
    }
    return date;
}

TDateTime StreamReadTime(TStream& Stream) {
    const int hour = Low16(StreamReadInteger(Stream));
    const int minute = Low16(StreamReadInteger(Stream));
    const int second = Low16(StreamReadInteger(Stream));
    const int millisecond = Low16(StreamReadInteger(Stream));
    TDateTime time;
    // Out-of-range parts, such as hour 24 or minute 60, end in EConvertError with the values read.
    if (!TryEncodeTime(hour, minute, second, millisecond, time)) {
        throw EConvertError("Invalid time in stream: " + std::to_string(hour) + ":" +
                            std::to_string(minute) + ":" + std::to_string(second) + "." +
                            std::to_string(millisecond));
    }
    return time;
}

TDateTime StreamReadDateTime(TStream& Stream) {
    const TDateTime date = StreamReadDate(Stream);
    // The date is read before the time because it stands first in the stream; adding them joins
    // the day and its time into one value.
    return date + StreamReadTime(Stream);
}

}  // namespace hox
