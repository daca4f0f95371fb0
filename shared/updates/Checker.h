#pragma once

#include "shared/toolkit/SharedSettingsFile.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ostrel::updates
{
namespace detail
{
    struct RequestWorker;
}

// The cached answer of the update service, all empty until known.
struct Info
{
    juce::String product, current, latest, page, download;
};

// Asks the maker's update service, in the background and at most once a day after an answer,
// whether a newer version exists; keeps the answer in the shared settings file, backs off after
// failures, and remembers the version the user dismissed. One per process: hold it through
// SharedChecker. Message thread: everything public and the destruction; the request runs on a
// worker thread ("Ostrel update c") with a deadline thread beside it. Listeners get a change
// message on the message thread after every answer.
class Checker : public juce::ChangeBroadcaster, private juce::AsyncUpdater
{
public:
    // What the checker reads of the world, replaceable in tests.
    struct Timing
    {
        std::function<juce::int64()> wallClockMs;            // milliseconds since 1970
        std::function<juce::int64()> steadyClockMs;          // a monotonic clock in milliseconds
        std::function<juce::int64 (juce::int64)> jitterUpTo; // a random integer from 0 to the argument
        int deadlineMs = 12000;                              // the whole request, redirects included

        static Timing system();
    };

    struct Snapshot
    {
        Info info;
        juce::int64 lastCheckMs = 0; // wall clock of the last answer; 0 = never
    };

    Checker();
    explicit Checker (Timing timing);
    ~Checker() override;

    // Sets the product code, the running version and the service endpoint, and loads the cached
    // answer from the settings file (cached texts that fail the answer's checks count as empty).
    void configure (const juce::String& product, const juce::String& currentVersion, const juce::String& endpoint);

    // Starts one background check when one is due: checks are on (no OSTREL_NO_UPDATE_CHECK,
    // "checkForUpdates" not off), none is running, the product, version and endpoint are known and
    // acceptable, and, when `scheduled`, the last answer is 24 h old and the back-off has passed.
    // The notice's timer passes true; false is a check the user asked for, now.
    void requestCheck (bool scheduled = true);

    // The cached latest version is newer than the running one.
    bool updateAvailable() const;
    // The cached latest version is the one the user dismissed.
    bool dismissed() const;
    // Remembers the cached latest version as dismissed, on disk at once.
    void dismiss();

    // The settings key of `name`: "updates." + product + "." + name.
    juce::String key (const juce::String& name) const;

    // The cache, copied under the lock; every reader uses this.
    Snapshot snapshot() const;

    // The page the notice's Download button opens: the cached page, else "/downloads" on the
    // endpoint's site; empty without an acceptable endpoint.
    juce::String releasePage() const;

    // A check has been started and its worker has not finished.
    bool isChecking() const noexcept { return running.load(); }

private:
    bool automaticChecksEnabled();
    void startWorker();
    void workerMain (detail::RequestWorker& w);
    bool run (detail::RequestWorker& w);
    std::optional<juce::MemoryBlock> fetch (const juce::String& address, detail::RequestWorker& w);
    void abandon (detail::RequestWorker& w);
    void noteResult (bool succeeded);
    void handleAsyncUpdate() override;

    Timing timing;
    mutable std::mutex stateLock; // configuration texts, info, lastCheckMs, retryAtMs, failures
    std::mutex streamLock;        // activeStream and the worker's stop flag
    juce::WebInputStream* activeStream = nullptr;
    juce::String product, currentVersion, endpoint;
    bool endpointUsable = false; // https, or http on this machine; checked once in configure
    const juce::String keyPrefix { "updates." };
    juce::int64 retryAtMs = 0; // steady clock; 0 = no wait
    int failures = 0;          // consecutive, 0 to 16
    Info info;
    juce::int64 lastCheckMs = 0;
    trelo4::ui::detail::SharedSettings settings;
    std::atomic<bool> running { false };
    std::unique_ptr<detail::RequestWorker> worker; // replaced only while no check runs

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Checker)
};

// A holder of the process's one checker; the last holder's release destroys it, cancelling a
// request in flight.
using SharedChecker = juce::SharedResourcePointer<Checker>;
} // namespace ostrel::updates
