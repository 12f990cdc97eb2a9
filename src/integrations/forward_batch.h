// A batch of samples on its way to a time-series database, and its two
// encodings: Prometheus remote write 1.0 (a protobuf WriteRequest, before
// snappy) and the InfluxDB line protocol. Pure functions, safe on any thread.
//
// The WriteRequest is written by a small encoder of its three messages
// rather than by a protobuf library: the messages are fixed, write-only and
// a few dozen lines, and the build keeps one dependency less.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hox {

// Label name and value; a series keeps them sorted by name, "__name__" (the
// metric's name) first among them as the byte order puts it.
using TForwardLabels = std::vector<std::pair<std::string, std::string>>;

struct TForwardPoint {
    int64_t UnixMs = 0;
    double Value = 0.0;
};

// The samples of one series, oldest first.
struct TForwardSeries {
    TForwardLabels Labels;
    std::vector<TForwardPoint> Points;
};

// The remote write 1.0 message: WriteRequest{repeated TimeSeries timeseries
// = 1}, TimeSeries{repeated Label labels = 1; repeated Sample samples = 2},
// Label{string name = 1; string value = 2}, Sample{double value = 1; int64
// timestamp = 2}.
std::string EncodeWriteRequest(const std::vector<TForwardSeries>& batch);

// One line per sample: the metric's name without its last "_" part as the
// measurement, the other labels as tags, the last part as the field
// ("hoxmon_monitor_value" is measurement hoxmon_monitor, field value), the
// time in nanoseconds. Databases that name a series measurement_field see
// the remote write's name.
std::string EncodeLineProtocol(const std::vector<TForwardSeries>& batch);

}  // namespace hox
