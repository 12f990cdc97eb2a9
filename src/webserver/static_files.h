// Files under "www" sent as they are: pictures, and ".json" documents, for
// which the monitor list stands in when there is no such file. A document of
// a type no branch knows is answered as missing. The server sends the bytes;
// any thread.
#pragma once

#include <string>

#include "http/http_protocol.h"

namespace hox {

class TMonitorList;

// ".png", ".bmp", ".jpg" and ".jpeg": the file, or 404.
void AnswerPictureFile(const std::string& fileName, THttpResponseInfo& response);

// The file as "application/json", or else the monitor list with its current
// values.
void AnswerJsonFile(const std::string& fileName, const TMonitorList& monitors,
                    THttpResponseInfo& response);

// 404, with "Unknown Filetype" as its body when the file is there.
void AnswerUnknownFile(const std::string& fileName, THttpResponseInfo& response);

}  // namespace hox
