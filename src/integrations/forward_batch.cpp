/*
 * Both encoders walk the batch series by series. The remote write encoder builds each message
 * inside out from varints and tags: Label and Sample messages are wrapped into a TimeSeries, and
 * each TimeSeries into the request. The line protocol encoder builds a line head of measurement,
 * tags and field once per series, then adds a value and a nanosecond time per point.
 */
#include "integrations/forward_batch.h"

#include <cstdio>
#include <cstring>

namespace hox {

namespace {

enum TWireType : uint32_t { wtVarint = 0, wtFixed64 = 1, wtLength = 2 };

// Seven bits per byte, lowest first, with the high bit marking that more follow: 300 becomes 0xAC
// 0x02.
void PutVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

void PutTag(std::string& out, uint32_t field, TWireType type) {
    // Field 1 of length type gives (1 << 3) | 2 = 10; field 2 of varint type gives 16.
    PutVarint(out, (field << 3) | type);
}

void PutBytes(std::string& out, uint32_t field, const std::string& bytes) {
    PutTag(out, field, wtLength);
    PutVarint(out, bytes.size());
    out += bytes;
}

std::string LabelMessage(const std::string& name, const std::string& value) {
    std::string m;
    PutBytes(m, 1, name);
    PutBytes(m, 2, value);
    return m;
}

std::string SampleMessage(const TForwardPoint& point) {
    std::string m;
    PutTag(m, 1, wtFixed64);
    uint64_t bits = 0;
    // memcpy reads the double's bits without breaking aliasing rules.
    std::memcpy(&bits, &point.Value, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        m += static_cast<char>(bits >> (8 * i));  // little-endian, as the wire wants
    }
    PutTag(m, 2, wtVarint);
    // A negative time becomes a large unsigned number and takes ten bytes.
    PutVarint(m, static_cast<uint64_t>(point.UnixMs));  // int64: two's complement
    return m;
}

// Escapes of the line protocol: in tags and their names the comma, the
// equals sign and the space; in the measurement the comma and the space.
// A line break cannot be escaped and becomes a space.
void PutEscaped(std::string& out, const std::string& text, bool measurement) {
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
        if (c == ',' || c == ' ' || (c == '=' && !measurement)) {
            out += '\\';
        }
        out += c;
    }
}

}  // namespace

std::string EncodeWriteRequest(const std::vector<TForwardSeries>& batch) {
    std::string out;
    std::string series;
    for (const TForwardSeries& s : batch) {
        // One buffer serves every series, and clear keeps its capacity.
        series.clear();
        for (const auto& [name, value] : s.Labels) {
            PutBytes(series, 1, LabelMessage(name, value));
        }
        for (const TForwardPoint& point : s.Points) {
            PutBytes(series, 2, SampleMessage(point));
        }
        PutBytes(out, 1, series);
    }
    return out;
}

std::string EncodeLineProtocol(const std::vector<TForwardSeries>& batch) {
    std::string out;
    for (const TForwardSeries& s : batch) {
        std::string metric;
        for (const auto& [name, value] : s.Labels) {
            // With no "__name__" label the metric stays empty, giving an empty measurement.
            if (name == "__name__") {
                metric = value;
            }
        }
        const size_t cut = metric.rfind('_');
        const std::string field =
            cut == std::string::npos || cut + 1 == metric.size() ? "value" : metric.substr(cut + 1);
        std::string head;
        PutEscaped(head, cut == std::string::npos ? metric : metric.substr(0, cut), true);
        for (const auto& [name, value] : s.Labels) {
            // Labels with empty values are left out, as is the name label.
            if (name != "__name__" && !value.empty()) {
                head += ',';
                PutEscaped(head, name, false);
                head += '=';
                PutEscaped(head, value, false);
            }
        }
        head += ' ';
        PutEscaped(head, field, false);
        head += '=';
        for (const TForwardPoint& point : s.Points) {
            char number[64];
            // %.17g keeps every bit of the double, and the six appended zeros turn milliseconds
            // into nanoseconds: 1234 ms becomes 1234000000.
            std::snprintf(number, sizeof number, "%.17g %lld000000\n", point.Value,
                          static_cast<long long>(point.UnixMs));
            out += head;
            out += number;
        }
    }
    return out;
}

}  // namespace hox
