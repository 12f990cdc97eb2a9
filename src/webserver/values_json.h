// The JSON answers: current values of ".hox" documents asked with Format=json,
// and the whole monitor list for ".json" documents that have no file. Safe on
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/http_server.h"

namespace hox {

class TMonitorList;

void AnswerValuesJson(const THttpRequestInfo& request, THttpResponseInfo& response,
                      const TMonitorList& monitors);

// AnswerValuesJson with the answers kept, by the text of their "Monitor"
// parameter, until the next change of the monitors: every open page asks
// for the same few every few seconds. A kept answer carries its entity tag.
// Holds at most kKeptAnswers. Any thread.
class TValueAnswers {
  public:
    explicit TValueAnswers(const TMonitorList& monitors) : FMonitors(monitors) {}
    void Answer(const THttpRequestInfo& request, THttpResponseInfo& response);

    static constexpr size_t kKeptAnswers = 64;

  private:
    struct TKept {
        uint64_t Version = 0;  // of the monitor list it was made from
        std::string Text;
        std::string ETag;
    };

    const TMonitorList& FMonitors;
    std::mutex FMutex;
    std::unordered_map<std::string, std::shared_ptr<const TKept>> FKept;  // guarded by FMutex
};

// 200, "application/json", the monitor list with its current values.
void AnswerMonitorListJson(THttpResponseInfo& response, const TMonitorList& monitors);

}  // namespace hox
