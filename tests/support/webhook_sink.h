// A webhook receiver for tests: plain HTTP, or HTTPS with a certificate and
// key the test made, on a free port of 127.0.0.1. It answers each request in
// turn with the status the test sets, can hold its answers until the test
// lets them go, and keeps what it received. Header only; the test's thread
// and the receiver's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace hox::test {

class TWebhookSink {
  public:
    struct TRequest {
        std::string Method;
        std::string Target;
        std::map<std::string, std::string> Headers;  // names as sent
        std::string Body;
    };

    // With both files: HTTPS.
    explicit TWebhookSink(const std::string& certFile = "", const std::string& keyFile = "")
        : FAcceptor(FIoc, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        if (!certFile.empty()) {
            FTls =
                std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
            FTls->use_certificate_chain_file(certFile);
            FTls->use_private_key_file(keyFile, boost::asio::ssl::context::pem);
        }
        FThread = std::thread([this] { Serve(); });
    }
    ~TWebhookSink() {
        {
            std::lock_guard<std::mutex> lock(FMu);
            FStop = true;
        }
        FCv.notify_all();
        // A connection of its own ends the wait for the next one.
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::socket wake(ioc);
        boost::system::error_code ignored;
        wake.connect({boost::asio::ip::make_address("127.0.0.1"), Port()}, ignored);
        FThread.join();
    }
    TWebhookSink(const TWebhookSink&) = delete;
    TWebhookSink& operator=(const TWebhookSink&) = delete;

    uint16_t Port() const { return FAcceptor.local_endpoint().port(); }
    std::string Url(const std::string& target) const {
        return std::string(FTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) +
               target;
    }

    // The status of the answers from now on.
    void SetStatus(int status) {
        std::lock_guard<std::mutex> lock(FMu);
        FStatus = status;
    }
    // While held, a request that has come waits for its answer.
    void Hold(bool hold) {
        {
            std::lock_guard<std::mutex> lock(FMu);
            FHold = hold;
        }
        FCv.notify_all();
    }
    // Whether count requests have come by the deadline (held ones count).
    bool WaitForRequests(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(FMu);
        return FCv.wait_for(lock, timeout, [&] { return FRequests.size() >= count; });
    }
    // Whether count requests have been answered 2xx by the deadline.
    bool WaitForAccepted(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(FMu);
        return FCv.wait_for(lock, timeout, [&] { return FAccepted.size() >= count; });
    }
    std::vector<TRequest> Requests() {
        std::lock_guard<std::mutex> lock(FMu);
        return FRequests;
    }
    // The requests answered 2xx.
    std::vector<TRequest> Accepted() {
        std::lock_guard<std::mutex> lock(FMu);
        return FAccepted;
    }

  private:
    template <class Stream>
    void Exchange(Stream& stream) {
        namespace http = boost::beast::http;
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(stream, buffer, request);
        TRequest got;
        got.Method = std::string(request.method_string());
        got.Target = std::string(request.target());
        for (const auto& field : request) {
            got.Headers[std::string(field.name_string())] = std::string(field.value());
        }
        got.Body = request.body();
        int status = 0;
        {
            std::unique_lock<std::mutex> lock(FMu);
            FRequests.push_back(got);
            FCv.notify_all();
            FCv.wait(lock, [this] { return !FHold || FStop; });
            status = FStatus;
            if (status >= 200 && status < 300) {
                FAccepted.push_back(got);
                FCv.notify_all();
            }
        }
        http::response<http::string_body> response(static_cast<http::status>(status), 11);
        response.set(http::field::connection, "close");
        response.body() = "ok";
        response.prepare_payload();
        http::write(stream, response);
    }

    void Serve() {
        for (;;) {
            boost::asio::ip::tcp::socket socket(FIoc);
            boost::system::error_code ec;
            FAcceptor.accept(socket, ec);
            {
                std::lock_guard<std::mutex> lock(FMu);
                if (FStop) {
                    return;
                }
            }
            if (ec) {
                continue;
            }
            try {
                if (FTls) {
                    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> tls(socket, *FTls);
                    tls.handshake(boost::asio::ssl::stream_base::server);
                    Exchange(tls);
                } else {
                    Exchange(socket);
                }
            } catch (const std::exception&) {
                // A client that gave up or refused the certificate.
            }
        }
    }

    boost::asio::io_context FIoc;
    boost::asio::ip::tcp::acceptor FAcceptor;
    std::unique_ptr<boost::asio::ssl::context> FTls;
    std::mutex FMu;
    std::condition_variable FCv;
    bool FStop = false;               // guarded by FMu
    bool FHold = false;               // guarded by FMu
    int FStatus = 200;                // guarded by FMu
    std::vector<TRequest> FRequests;  // guarded by FMu
    std::vector<TRequest> FAccepted;  // guarded by FMu
    std::thread FThread;
};

}  // namespace hox::test
