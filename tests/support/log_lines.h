// Log lines collected from another thread (a publisher's or notifier's), for
// tests that wait for a line or count them. Any thread may call.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace hox::test {

class TLogLines {
  public:
    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(FMu);
            FLines.push_back(line);
            FCv.notify_all();
        };
    }
    // Waits until count lines hold text; false at the deadline.
    bool WaitFor(const std::string& text, size_t count = 1,
                 std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(FMu);
        return FCv.wait_for(lock, timeout, [&] { return Count(text) >= count; });
    }
    size_t CountOf(const std::string& text) {
        std::lock_guard<std::mutex> lock(FMu);
        return Count(text);
    }
    std::string All() {
        std::lock_guard<std::mutex> lock(FMu);
        std::string all;
        for (const std::string& line : FLines) {
            all += line + "\n";
        }
        return all;
    }

  private:
    size_t Count(const std::string& text) const {
        return static_cast<size_t>(std::count_if(FLines.begin(), FLines.end(), [&](const auto& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    std::mutex FMu;
    std::condition_variable FCv;
    std::vector<std::string> FLines;
};

}  // namespace hox::test
