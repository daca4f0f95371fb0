#pragma once

#include "support/SettingsHome.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vlk::test
{
// A small HTTP/1.1 server on 127.0.0.1 (a free port), on a thread of its own, one connection at
// a time. It records every request head and answers what the test's handler returns.
class LocalHttpServer
{
public:
    struct Request
    {
        juce::String requestLine; // e.g. "GET /api/updates?... HTTP/1.1"
        juce::String target;      // the path and query
        juce::StringPairArray headers;
    };

    struct Reply
    {
        enum class Mode
        {
            answer,      // the whole reply, then close
            silent,      // read the request, never answer
            stallMidBody // the head and the first half of the body, then wait
        };

        int status = 200;
        juce::MemoryBlock body;
        juce::StringPairArray headers;
        Mode mode = Mode::answer;

        static Reply json (const juce::String& text, int status = 200);
        static Reply redirect (const juce::String& location, int status = 302);
    };

    using Handler = std::function<Reply (const Request&)>;

    explicit LocalHttpServer (Handler handler);
    ~LocalHttpServer();

    int port() const noexcept { return boundPort; }
    juce::String url (const juce::String& path) const;

    std::vector<Request> requests() const;
    int requestCount() const;

    // Waits until a stalling reply has sent its first half; false after `timeoutMs`.
    bool waitForStall (int timeoutMs);

    LocalHttpServer (const LocalHttpServer&) = delete;
    LocalHttpServer& operator= (const LocalHttpServer&) = delete;

private:
    void serve();
    void handle (int connection);
    bool waitWhileOpen (int connection);

    Handler handler;
    int listenFd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::condition_variable stalled;
    bool hasStalled = false;
    std::vector<Request> seen;
    std::thread thread;
};
// Requests go straight to the test's own servers, never through a proxy of the machine: the
// proxy variables are unset for the life of this object.
struct ScopedNoProxy
{
    ScopedEnv http { "http_proxy", std::nullopt }, https { "https_proxy", std::nullopt },
        httpsUpper { "HTTPS_PROXY", std::nullopt }, all { "all_proxy", std::nullopt },
        allUpper { "ALL_PROXY", std::nullopt };
};
} // namespace vlk::test
