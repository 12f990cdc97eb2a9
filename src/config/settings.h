// Configuration: the settings file, written in the binary field encoding of
// formats/field_codec.h.
//
// TSettings: the configuration shared with the companion data service, and its
// binary file "settings.dat" (version 3) in the field encoding of
// formats/field_codec.h. A plain value object; one thread uses an instance at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/stream.h"

namespace hox {

// The serial-line enumerations of the data service, stored by ordinal. A file
// may hold any ordinal 0..255; values beyond the named ones are kept as they are.
enum TBaudRate : uint8_t {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
enum TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TFlowControl : uint8_t { fcHardware, fcSoftware, fcNone, fcCustom };

// Monitor indexes whose day log files are restored when logging starts.
using TLoggedMonitors = std::vector<int32_t>;

// Text names of an enumeration, indexed by ordinal: the identifier ("br19200")
// and one short alias ("19200", "8", "none", "1.5") that admins may type.
struct TEnumName {
    std::string_view Name;
    std::string_view Alias;
};
std::span<const TEnumName> BaudRateNames();
std::span<const TEnumName> DataBitsNames();
std::span<const TEnumName> ParityBitsNames();
std::span<const TEnumName> StopBitsNames();
std::span<const TEnumName> FlowControlNames();
// The identifier of an ordinal, or the empty text for an unnamed one.
std::string_view EnumName(std::span<const TEnumName> names, uint8_t ordinal);
// Matches an identifier or alias, ignoring ASCII case.
bool TryEnumFromName(std::span<const TEnumName> names, std::string_view text, uint8_t& ordinal);

class TSettings {
  public:
    static constexpr int32_t kFileVersion = 3;

    // Copies every setting and Filename from Source; nullptr changes nothing.
    void Assign(const TSettings* source);

    // Reads "settings.dat"; a missing file changes nothing. Errors (EInOutError,
    // EReadError, ERangeError for a negative monitor count) leave the settings
    // read so far assigned. An empty Filename means the stored one.
    void LoadFromFile(const std::string& filename = "");
    // Writes version 3. A Filename whose directory part does not name an
    // existing directory (a bare name included) writes nothing, silently.
    void SaveToFile(const std::string& filename = "");

    // The record behind LoadFromFile and SaveToFile, at the stream's position.
    // LoadFromStream returns the version the record states.
    int32_t LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    // Existing entries up to the new length stay, new ones are 0.
    void SetMonitorSize(int32_t value);

    // Texts are UTF-8 here and Windows-1252 in the file.
    const std::string& Comport() const { return FComport; }
    TBaudRate Baudrate() const { return FBaudrate; }
    TDataBits Databits() const { return FDatabits; }
    TParityBits Parity() const { return FParity; }
    int32_t ParityReplaceChar() const { return FParityReplaceChar; }
    bool ParityCheck() const { return FParityCheck; }
    bool ParityReplace() const { return FParityReplace; }
    TStopBits Stopbits() const { return FStopbits; }
    TFlowControl FlowControl() const { return FFlowControl; }
    bool DTR() const { return FDTR; }
    bool RTS() const { return FRTS; }
    bool XonXoffIn() const { return FXonXoffIn; }
    bool XonXoffOut() const { return FXonXoffOut; }
    int32_t XoffChar() const { return FXoffChar; }
    int32_t XonChar() const { return FXonChar; }
    int32_t WebServerPort() const { return FWebServerPort; }
    const std::string& WebserverUNC() const { return FWebserverUNC; }
    bool ComLog() const { return FComLog; }
    const TLoggedMonitors& LoggedMonitors() const { return FLoggedMonitors; }
    bool ServiceComSimulation() const { return FServiceComSimulation; }
    const std::string& LastComStr() const { return FLastComStr; }
    bool WriteMonitorLog() const { return FWriteMonitorLog; }
    bool WriteComLog() const { return FWriteComLog; }
    bool WriteWebLog() const { return FWriteWebLog; }
    bool WriteUserLog() const { return FWriteUserLog; }
    const std::string& PathToPHP() const { return FPathToPHP; }
    // The file last loaded or saved; not part of the file.
    const std::string& Filename() const { return FFilename; }

    void SetComport(const std::string& value) { FComport = value; }
    void SetBaudrate(TBaudRate value) { FBaudrate = value; }
    void SetDatabits(TDataBits value) { FDatabits = value; }
    void SetParity(TParityBits value) { FParity = value; }
    void SetParityReplaceChar(int32_t value) { FParityReplaceChar = value; }
    void SetParityCheck(bool value) { FParityCheck = value; }
    void SetParityReplace(bool value) { FParityReplace = value; }
    void SetStopbits(TStopBits value) { FStopbits = value; }
    void SetFlowControl(TFlowControl value) { FFlowControl = value; }
    void SetDTR(bool value) { FDTR = value; }
    void SetRTS(bool value) { FRTS = value; }
    void SetXonXoffIn(bool value) { FXonXoffIn = value; }
    void SetXonXoffOut(bool value) { FXonXoffOut = value; }
    void SetXoffChar(int32_t value) { FXoffChar = value; }
    void SetXonChar(int32_t value) { FXonChar = value; }
    void SetWebServerPort(int32_t value) { FWebServerPort = value; }
    void SetWebserverUNC(const std::string& value) { FWebserverUNC = value; }
    void SetComLog(bool value) { FComLog = value; }
    void SetLoggedMonitors(const TLoggedMonitors& value) { FLoggedMonitors = value; }
    void SetServiceComSimulation(bool value) { FServiceComSimulation = value; }
    void SetLastComStr(const std::string& value) { FLastComStr = value; }
    void SetWriteMonitorLog(bool value) { FWriteMonitorLog = value; }
    void SetWriteComLog(bool value) { FWriteComLog = value; }
    void SetWriteWebLog(bool value) { FWriteWebLog = value; }
    void SetWriteUserLog(bool value) { FWriteUserLog = value; }
    void SetPathToPHP(const std::string& value) { FPathToPHP = value; }
    void SetFilename(const std::string& value) { FFilename = value; }

  private:
    std::string FFilename;
    bool FDTR = false;
    int32_t FXonChar = 19;
    bool FXonXoffOut = false;
    TBaudRate FBaudrate = br19200;
    std::string FComport;
    bool FXonXoffIn = false;
    bool FParityCheck = false;
    TParityBits FParity = prNone;
    bool FRTS = false;
    bool FParityReplace = false;
    TStopBits FStopbits = sbOneStopBit;
    int32_t FXoffChar = 17;
    int32_t FParityReplaceChar = 0;
    TFlowControl FFlowControl = fcNone;
    TDataBits FDatabits = dbEight;
    TLoggedMonitors FLoggedMonitors;
    int32_t FWebServerPort = 0;
    std::string FWebserverUNC;
    bool FComLog = false;
    bool FServiceComSimulation = false;
    std::string FLastComStr;
    bool FWriteWebLog = false;
    bool FWriteComLog = false;
    bool FWriteUserLog = false;
    bool FWriteMonitorLog = false;
    std::string FPathToPHP;
};

}  // namespace hox
