/*
 * Reads and writes the TSettings record and converts the serial-line enumerations to and from
 * text. LoadFromFile opens the stored file and passes it to LoadFromStream, which reads the fields
 * in a fixed order, with the tail of the record depending on the stated version. SaveToFile builds
 * the same record in memory through SaveToStream and writes it to the file. The field order in
 * LoadFromStream and SaveToStream must stay identical. Text fields change between UTF-8 in memory
 * and the ANSI encoding of the file at each read and write.
 */
#include "config/settings.h"

#include "formats/field_codec.h"
#include "formats/text.h"
#include "os/errors.h"

namespace hox {

namespace {

// Rows are looked up by ordinal: row i names enum value i, so the order must follow the enum
// declaration in settings.h, and an inserted row would shift every later name.
constexpr TEnumName kBaudRateNames[] = {
    {"brCustom", "custom"}, {"br110", "110"},       {"br300", "300"},       {"br600", "600"},
    {"br1200", "1200"},     {"br2400", "2400"},     {"br4800", "4800"},     {"br9600", "9600"},
    {"br14400", "14400"},   {"br19200", "19200"},   {"br38400", "38400"},   {"br56000", "56000"},
    {"br57600", "57600"},   {"br115200", "115200"}, {"br128000", "128000"}, {"br256000", "256000"},
};
constexpr TEnumName kDataBitsNames[] = {
    {"dbFive", "5"}, {"dbSix", "6"}, {"dbSeven", "7"}, {"dbEight", "8"}};
constexpr TEnumName kParityBitsNames[] = {{"prNone", "none"},
                                          {"prOdd", "odd"},
                                          {"prEven", "even"},
                                          {"prMark", "mark"},
                                          {"prSpace", "space"}};
// The alias "1.5" is why aliases are texts and not numbers.
constexpr TEnumName kStopBitsNames[] = {
    {"sbOneStopBit", "1"}, {"sbOne5StopBits", "1.5"}, {"sbTwoStopBits", "2"}};
constexpr TEnumName kFlowControlNames[] = {{"fcHardware", "hardware"},
                                           {"fcSoftware", "software"},
                                           {"fcNone", "none"},
                                           {"fcCustom", "custom"}};

// The file stores an enumeration as an Integer; only its low byte counts.
uint8_t LowByte(int32_t v) {
    // Going through uint32_t makes the cut well defined for negative values: 263 (0x107) becomes
    // 7, br9600, and -1 becomes 255, an unnamed ordinal that is kept as it is.
    return static_cast<uint8_t>(static_cast<uint32_t>(v));
}

std::string ReadText(TStream& stream) {
    return AnsiToUtf8(StreamReadString(stream));
}

void WriteText(TStream& stream, const std::string& utf8) {
    StreamWriteString(stream, Utf8ToAnsi(utf8));
}

}  // namespace

std::span<const TEnumName> BaudRateNames() {
    return kBaudRateNames;
}
std::span<const TEnumName> DataBitsNames() {
    return kDataBitsNames;
}
std::span<const TEnumName> ParityBitsNames() {
    return kParityBitsNames;
}
std::span<const TEnumName> StopBitsNames() {
    return kStopBitsNames;
}
std::span<const TEnumName> FlowControlNames() {
    return kFlowControlNames;
}

// An ordinal past the table, such as 16 for the baud rates, gives the empty view rather than
// reading outside the array.
std::string_view EnumName(std::span<const TEnumName> names, uint8_t ordinal) {
    return ordinal < names.size() ? names[ordinal].Name : std::string_view();
}

// Rows are tried in order and the first match wins, with the identifier and the alias of a row
// both checked. "none" gives 0 for parity but 2 for flow control, and "19200" gives 9. On no
// match, ordinal is left untouched.
bool TryEnumFromName(std::span<const TEnumName> names, std::string_view text, uint8_t& ordinal) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (SameText(text, names[i].Name) || SameText(text, names[i].Alias)) {
            ordinal = static_cast<uint8_t>(i);
            return true;
        }
    }
    return false;
}

// Skipping source == this avoids a self-copy. The copy includes FFilename.
void TSettings::Assign(const TSettings* source) {
    if (source != nullptr && source != this) {
        *this = *source;
    }
}

void TSettings::SetMonitorSize(int32_t value) {
    // The check comes before resize, so a refused value leaves the list as it was.
    if (value < 0) {
        throw ERangeError("Monitor list size " + std::to_string(value) + " is negative");
    }
    FLoggedMonitors.resize(static_cast<size_t>(value), 0);
}

int32_t TSettings::LoadFromStream(TStream& stream) {
    // Every field up to the monitor list is read for any version, so a version 1 record ends after
    // the list. The later fields then keep whatever values this object already held.
    const int32_t version = StreamReadInteger(stream);
    FComport = ReadText(stream);
    FBaudrate = static_cast<TBaudRate>(LowByte(StreamReadInteger(stream)));
    FDatabits = static_cast<TDataBits>(LowByte(StreamReadInteger(stream)));
    FParity = static_cast<TParityBits>(LowByte(StreamReadInteger(stream)));
    FParityReplaceChar = StreamReadInteger(stream);
    FParityCheck = StreamReadBoolean(stream);
    FParityReplace = StreamReadBoolean(stream);
    FStopbits = static_cast<TStopBits>(LowByte(StreamReadInteger(stream)));
    FFlowControl = static_cast<TFlowControl>(LowByte(StreamReadInteger(stream)));
    FDTR = StreamReadBoolean(stream);
    FRTS = StreamReadBoolean(stream);
    FXonXoffIn = StreamReadBoolean(stream);
    FXonXoffOut = StreamReadBoolean(stream);
    FXoffChar = StreamReadInteger(stream);
    FXonChar = StreamReadInteger(stream);
    FWebServerPort = StreamReadInteger(stream);
    FWebserverUNC = ReadText(stream);
    FComLog = StreamReadBoolean(stream);

    const int32_t count = StreamReadInteger(stream);
    if (count < 0) {
        throw ERangeError("Monitor list size " + std::to_string(count) + " is negative");
    }
    // The count comes from the data: a list longer than the rest of the file
    // cannot be complete, so it is refused before memory is reserved for it.
    if (static_cast<int64_t>(count) * 4 > stream.Remaining()) {
        throw EReadError("Stream read error: monitor list of " + std::to_string(count) +
                         " entries exceeds the " + std::to_string(stream.Remaining()) +
                         " bytes left");
    }
    SetMonitorSize(count);
    for (int32_t& index : FLoggedMonitors) {
        index = StreamReadInteger(stream);
    }

    // A version 2 record stops before PathToPHP.
    if (version > 1) {
        FServiceComSimulation = StreamReadBoolean(stream);
        FLastComStr = ReadText(stream);
        FWriteMonitorLog = StreamReadBoolean(stream);
        FWriteComLog = StreamReadBoolean(stream);
        FWriteWebLog = StreamReadBoolean(stream);
        FWriteUserLog = StreamReadBoolean(stream);
    }
    if (version > 2) {
        FPathToPHP = ReadText(stream);
    }
    return version;
}

void TSettings::SaveToStream(TStream& stream) const {
    // The version written is always kFileVersion, and every field follows it. A record loaded as
    // version 1 is therefore saved as a full version 3 record.
    StreamWriteInteger(stream, kFileVersion);
    WriteText(stream, FComport);
    StreamWriteInteger(stream, FBaudrate);
    StreamWriteInteger(stream, FDatabits);
    StreamWriteInteger(stream, FParity);
    StreamWriteInteger(stream, FParityReplaceChar);
    StreamWriteBoolean(stream, FParityCheck);
    StreamWriteBoolean(stream, FParityReplace);
    StreamWriteInteger(stream, FStopbits);
    StreamWriteInteger(stream, FFlowControl);
    StreamWriteBoolean(stream, FDTR);
    StreamWriteBoolean(stream, FRTS);
    StreamWriteBoolean(stream, FXonXoffIn);
    StreamWriteBoolean(stream, FXonXoffOut);
    StreamWriteInteger(stream, FXoffChar);
    StreamWriteInteger(stream, FXonChar);
    StreamWriteInteger(stream, FWebServerPort);
    WriteText(stream, FWebserverUNC);
    StreamWriteBoolean(stream, FComLog);
    StreamWriteInteger(stream, static_cast<int32_t>(FLoggedMonitors.size()));
    for (int32_t index : FLoggedMonitors) {
        StreamWriteInteger(stream, index);
    }
    StreamWriteBoolean(stream, FServiceComSimulation);
    WriteText(stream, FLastComStr);
    StreamWriteBoolean(stream, FWriteMonitorLog);
    StreamWriteBoolean(stream, FWriteComLog);
    StreamWriteBoolean(stream, FWriteWebLog);
    StreamWriteBoolean(stream, FWriteUserLog);
    WriteText(stream, FPathToPHP);
}

// FFilename changes even when the file turns out to be missing. A later SaveToFile then writes to
// the new name.
void TSettings::LoadFromFile(const std::string& filename) {
    if (!filename.empty()) {
        FFilename = filename;
    }
    if (!FileExists(FFilename)) {
        return;
    }
    TFileStream file(FFilename, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

void TSettings::SaveToFile(const std::string& filename) {
    if (!filename.empty()) {
        FFilename = filename;
    }
    // A bare file name gives an empty directory part, so nothing is written, even though FFilename
    // has already taken the new name.
    const std::string dir = ExtractFilePath(FFilename);
    if (dir.empty() || !DirectoryExists(dir)) {
        return;
    }
    // Built in memory first so that the file gets one write, not one per field.
    TMemoryStream record;
    SaveToStream(record);
    WriteFileBytes(FFilename, record.Bytes());
}

}  // namespace hox
