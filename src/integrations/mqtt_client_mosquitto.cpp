/*
 * Wraps one libmosquitto handle behind TMqttClient and runs the library's network loop in calls
 * the owning thread makes itself, with no background thread. The constructor configures the handle
 * and installs callbacks that only record into TImpl: the connect and disconnect callbacks set
 * Connack and Lost, and the message callback passes messages to OnMessage. These callbacks run
 * inside the mosquitto_loop_* calls of Step. After each such call, Settle turns the recorded flags
 * and the return code into at most one EMqttError.
 */
#include "integrations/mqtt_client.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <mosquitto.h>

#include "http/tls_roots.h"
#include "os/socket_wait.h"

namespace hox {

namespace {

// mosquitto_lib_init must run before any handle is made; call_once keeps it to a single call even
// when clients are built on several threads.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string Describe(int rc, int savedErrno) {
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            return SocketErrorText(savedErrno);
        case MOSQ_ERR_CONN_LOST:
            return "the broker closed the connection";
        case MOSQ_ERR_NO_CONN:
            return "not connected";
        case MOSQ_ERR_TLS:
            return "TLS failed (certificate or handshake)";
        case MOSQ_ERR_KEEPALIVE:
            return "the broker stopped answering";
        default:
            return mosquitto_strerror(rc);
    }
}

}  // namespace

struct TMqttClient::TImpl {
    TMqttOptions Options;
    mosquitto* Mosq = nullptr;
    TSocketWait Waiting;
    // Set by the connect callback: 0 means accepted, and a positive code is a refusal that Settle
    // reports.
    int Connack = -1;  // -1 until the broker answers, then its return code
    // Set by the disconnect callback and never reset, so a client whose connection ended never
    // counts as connected again.
    bool Lost = false;
    TOnMessage OnMessage;

    ~TImpl() {
        if (Mosq != nullptr) {
            mosquitto_destroy(Mosq);
        }
    }

    // For calls that only queue or set up: the failure names the call.
    void Check(int rc, const std::string& what) const {
        if (rc != MOSQ_ERR_SUCCESS) {
            const int saved = errno;
            throw EMqttError(what + ": " + Describe(rc, saved));
        }
    }

    // Turns the outcome of one network call (rc, with errno as it left it)
    // and what the callbacks saw into the failure the owner hears of.
    void Settle(int rc, int savedErrno) const {
        // The refusal is checked first, so the broker's reason is what the owner hears even when
        // the same call also failed or saw the connection end.
        if (Connack > 0) {
            throw EMqttError(std::string("the broker refused the connection: ") +
                             mosquitto_connack_string(Connack));
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            throw EMqttError(Describe(rc, savedErrno));
        }
        if (Lost) {
            throw EMqttError("the broker closed the connection");
        }
    }
};

bool MqttAvailable() {
    return true;
}

TMqttClient::TMqttClient(const TMqttOptions& options) {
    InitLibrary();
    try {
        FImpl = std::make_unique<TImpl>();
    } catch (const EInOutError& e) {
        throw EMqttError(e.what());
    }
    // A write to a socket the broker has closed fails with an error instead
    // of ending the process.
    FailWritesToClosedSockets();
    TImpl& impl = *FImpl;
    impl.Options = options;
    // Clean session is requested, and &impl becomes the userdata every callback receives. The
    // TImpl keeps one address inside FImpl for the client's whole life.
    impl.Mosq = mosquitto_new(options.ClientId.c_str(), true, &impl);
    if (impl.Mosq == nullptr) {
        throw EMqttError(std::string("no MQTT client: ") + std::strerror(errno));
    }
    mosquitto_int_option(impl.Mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!options.WillTopic.empty()) {
        impl.Check(mosquitto_will_set(impl.Mosq, options.WillTopic.c_str(),
                                      static_cast<int>(options.WillPayload.size()),
                                      options.WillPayload.data(), options.Qos, true),
                   "last will");
    }
    if (!options.Username.empty()) {
        impl.Check(mosquitto_username_pw_set(impl.Mosq, options.Username.c_str(),
                                             options.Password.c_str()),
                   "login");
    }
    if (options.Tls) {
        auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        // With no ca_file, the system's certificate directory is used. When there is none, the
        // broker could not be verified, so the constructor refuses.
        const std::string caPath = options.CaFile.empty() ? SystemCertificateDirectory() : "";
        if (options.CaFile.empty() && caPath.empty()) {
            throw EMqttError(
                "TLS to the broker needs ca_file here: the system's certificate store is no "
                "directory that libmosquitto could read");
        }
        impl.Check(mosquitto_tls_set(impl.Mosq, orNull(options.CaFile), orNull(caPath),
                                     orNull(options.CertFile), orNull(options.KeyFile), nullptr),
                   "TLS set-up (ca_file, cert_file, key_file)");
    }
    mosquitto_connect_callback_set(
        impl.Mosq, [](mosquitto*, void* obj, int rc) { static_cast<TImpl*>(obj)->Connack = rc; });
    mosquitto_disconnect_callback_set(
        impl.Mosq, [](mosquitto*, void* obj, int) { static_cast<TImpl*>(obj)->Lost = true; });
    mosquitto_message_callback_set(impl.Mosq, [](mosquitto*, void* obj,
                                                 const mosquitto_message* message) {
        const auto* self = static_cast<TImpl*>(obj);
        if (self->OnMessage && message->topic != nullptr) {
            // The payload is copied by its length rather than read up to a terminator, so empty or
            // binary payloads arrive intact.
            self->OnMessage(message->topic, std::string(static_cast<const char*>(message->payload),
                                                        static_cast<size_t>(message->payloadlen)));
        }
    });
}

TMqttClient::~TMqttClient() = default;

void TMqttClient::SetOnMessage(TOnMessage handler) {
    FImpl->OnMessage = std::move(handler);
}

void TMqttClient::Connect() {
    TImpl& impl = *FImpl;
    const int rc = mosquitto_connect_async(impl.Mosq, impl.Options.Host.c_str(), impl.Options.Port,
                                           static_cast<int>(impl.Options.KeepAlive.count()));
    // A failed name lookup is reported with the host name; any other failure goes through Check.
    if (rc == MOSQ_ERR_EAI) {
        throw EMqttError("cannot resolve the host name " + impl.Options.Host);
    }
    impl.Check(rc, "cannot connect");
}

bool TMqttClient::Connected() const {
    return FImpl->Connack == 0 && !FImpl->Lost;
}

void TMqttClient::Publish(const std::string& topic, const std::string& payload, int qos,
                          bool retain) {
    FImpl->Check(mosquitto_publish(FImpl->Mosq, nullptr, topic.c_str(),
                                   static_cast<int>(payload.size()), payload.data(), qos, retain),
                 "publish");
}

void TMqttClient::Subscribe(const std::string& pattern, int qos) {
    FImpl->Check(mosquitto_subscribe(FImpl->Mosq, nullptr, pattern.c_str(), qos), "subscribe");
}

void TMqttClient::Step(std::chrono::milliseconds timeout) {
    TImpl& impl = *FImpl;
    const int sock = mosquitto_socket(impl.Mosq);
    // A handle without a socket has no connection, so Settle always throws here, with the broker's
    // refusal if it sent one.
    if (sock < 0) {
        impl.Settle(MOSQ_ERR_NO_CONN, 0);
    }
    TSocketWait::TReady ready;
    try {
        // The wait watches for writability only while the library has output queued, so an idle
        // connection does not wake at once.
        ready = impl.Waiting.Wait(sock, mosquitto_want_write(impl.Mosq), timeout);
    } catch (const EInOutError& e) {
        throw EMqttError(e.what());
    }
    if (ready.Readable) {
        const int rc = mosquitto_loop_read(impl.Mosq, 1);
        impl.Settle(rc, errno);
    }
    if (mosquitto_want_write(impl.Mosq)) {
        const int rc = mosquitto_loop_write(impl.Mosq, 1);
        impl.Settle(rc, errno);
    }
    // The misc step keeps the connection alive with pings and detects a broker that stopped
    // answering, so it runs on every Step even when nothing was read or written.
    const int rc = mosquitto_loop_misc(impl.Mosq);
    impl.Settle(rc, errno);
}

void TMqttClient::Disconnect(std::chrono::milliseconds timeout) {
    TImpl& impl = *FImpl;
    // If the DISCONNECT cannot even be queued, there is nothing to flush.
    if (mosquitto_disconnect(impl.Mosq) != MOSQ_ERR_SUCCESS) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The DISCONNECT closes the socket once it is written.
    while (mosquitto_socket(impl.Mosq) >= 0 && mosquitto_want_write(impl.Mosq)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        if (!WaitWritable(mosquitto_socket(impl.Mosq), left)) {
            return;
        }
        if (mosquitto_loop_write(impl.Mosq, 1) != MOSQ_ERR_SUCCESS) {
            return;
        }
    }
}

void TMqttClient::Wake() {
    FImpl->Waiting.Wake();
}

}  // namespace hox
