/*
 * Decides whether an update check is due, runs it on a worker thread and publishes the answer to
 * memory, the settings file and the listeners. A request on the message thread passes the gates,
 * joins the finished worker and starts a new one. That worker builds the address, fetches, parses
 * and stores, then records the result for the back-off and clears running last. One mutex covers
 * the configuration, the cached answer and the back-off, the other covers cancelling, and the two
 * are not held together. Until configure has set a product, a version and a usable endpoint, no
 * check starts.
 */
#include "Checker.h"

#include "AnswerReader.h"
#include "RequestDeadline.h"
#include "ServiceAddress.h"
#include "VersionOrder.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace ostrel::updates
{
namespace detail
{
    // One check's thread with its own stop flag. Each check gets a new one, so a stop is final and
    // the flag is never set back to false.
    struct RequestWorker
    {
        juce::String name { "Ostrel update c" }; // Linux keeps at most 15 bytes of a thread name
        std::atomic<bool> stop { false };        // written only under the checker's streamLock
        bool started = false;
        std::thread thread;

        ~RequestWorker()
        {
            // Not joinable when starting the thread threw. Destroying a thread that is still
            // joinable would end the process.
            if (thread.joinable())
                thread.join();
        }
    };
} // namespace detail

namespace
{
    constexpr juce::int64 kDayMs = 86400000;
    constexpr juce::int64 kFirstWaitMs = 60000;
    constexpr juce::int64 kLongestWaitMs = 21600000; // 6 h
    constexpr int kMaxFailures = 16;
    // For one connection. The first request and two redirects could spend 15 s connecting, so the
    // deadline, 12 s by default, is still needed.
    constexpr int kConnectTimeoutMs = 5000;
    constexpr int kMaxRedirects = 2;
    constexpr size_t kReadPiece = 1024;

    // A strict decimal 64-bit number; anything else (garbage, overflow) counts as 0, never checked.
    juce::int64 parseMillis (const juce::String& text)
    {
        const auto s = text.trim();
        // A plus sign is refused. A lone "-" passes, as nothing is left to test, but strtoll then
        // stops on it and the end check gives 0.
        if (s.isEmpty() || ! s.substring (s.startsWithChar ('-') ? 1 : 0).containsOnly ("0123456789"))
            return 0;
        // strtoll sets errno on overflow but does not clear it, so a stale value would turn a good
        // number into 0.
        errno = 0;
        char* end = nullptr;
        const auto value = std::strtoll (s.toRawUTF8(), &end, 10);
        return errno == 0 && end != nullptr && *end == 0 ? (juce::int64) value : 0;
    }

    // Takes no lock, so code that already holds stateLock can build a key; key() would lock the
    // same non-recursive mutex again.
    juce::String keyFor (const juce::String& prefix, const juce::String& product, const juce::String& name)
    {
        return prefix + product + "." + name;
    }

    bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // The body of a 200 answer, read in pieces of up to 1024 bytes; one byte beyond the largest
    // answer is enough to know it is too long.
    juce::MemoryBlock readBody (juce::WebInputStream& stream, const std::atomic<bool>& stop)
    {
        juce::MemoryBlock body;
        char piece[kReadPiece];
        while (! stop.load() && body.getSize() <= detail::kMaxAnswerBytes)
        {
            // At least 1 here, so the subtraction cannot wrap. With full pieces, 16 reads give
            // 16384 bytes and the 17th gives 17408, one over the limit, which ends the loop.
            const auto room = detail::kMaxAnswerBytes + 1 - body.getSize();
            const auto got = stream.read (piece, (int) juce::jmin (kReadPiece, room));
            if (got <= 0)
                break;
            body.append (piece, (size_t) got);
        }
        return body;
    }
} // namespace

Checker::Timing Checker::Timing::system()
{
    Timing t;
    t.wallClockMs = [] { return juce::Time::currentTimeMillis(); };
    t.steadyClockMs = []
    {
        return (juce::int64) std::chrono::duration_cast<std::chrono::milliseconds> (
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // nextInt excludes its bound, so the added 1 makes the argument itself possible. The largest
    // argument used, a quarter of 6 h, is 5400000 and fits an int.
    t.jitterUpTo = [] (juce::int64 most) { return (juce::int64) juce::Random().nextInt ((int) most + 1); };
    return t;
}

Checker::Checker()
    : Checker (Timing::system())
{
}

Checker::Checker (Timing t)
    : timing (std::move (t))
{
}

Checker::~Checker()
{
    // Cancel first, so the join below waits for a worker that is already leaving.
    {
        const std::lock_guard<std::mutex> lock (streamLock);
        if (worker != nullptr && ! worker->stop.load())
        {
            if (activeStream != nullptr)
                activeStream->cancel();
            worker->stop = true;
        }
    }
    // Joined after streamLock is released: a worker inside fetch needs that lock to withdraw its
    // stream, and would otherwise wait forever.
    worker.reset();
}

juce::String Checker::key (const juce::String& name) const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return keyFor (keyPrefix, product, name);
}

void Checker::configure (const juce::String& productCode, const juce::String& version,
                         const juce::String& serviceEndpoint)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    product = productCode;
    currentVersion = version;
    endpoint = serviceEndpoint;
    endpointUsable = detail::isServiceAddress (endpoint);

    auto cached = [this] (const char* name) { return settings->getText (keyFor (keyPrefix, product, name)).trim(); };
    const auto latest = cached ("latest");
    const auto page = cached ("page");
    const auto download = cached ("download");
    info = { product, currentVersion, detail::isVersionText (latest) ? latest : juce::String(),
             detail::isWebAddress (page) ? page : juce::String(),
             detail::isWebAddress (download) ? download : juce::String() };
    lastCheckMs = parseMillis (settings->getText (keyFor (keyPrefix, product, "checkedAt"), "0"));
}

Checker::Snapshot Checker::snapshot() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return { info, lastCheckMs };
}

bool Checker::updateAvailable() const
{
    const auto s = snapshot();
    return detail::isNewerVersion (s.info.latest, s.info.current);
}

bool Checker::dismissed() const
{
    const auto s = snapshot();
    // Without the first test, an empty stored text would match an unknown latest version and count
    // as dismissed.
    return s.info.latest.isNotEmpty() && settings->getText (key ("dismissed")) == s.info.latest;
}

void Checker::dismiss()
{
    const auto s = snapshot();
    if (s.info.latest.isNotEmpty())
        settings->setAndSave (key ("dismissed"), s.info.latest);
}

juce::String Checker::releasePage() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return info.page.isNotEmpty() ? info.page : detail::downloadsPageOf (endpoint);
}

bool Checker::automaticChecksEnabled()
{
    // Set at all, even empty, means off.
    return std::getenv ("OSTREL_NO_UPDATE_CHECK") == nullptr && settings->getBool ("checkForUpdates", true);
}

void Checker::requestCheck (bool scheduled)
{
    if (! automaticChecksEnabled() || running.load())
        return;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        if (product.isEmpty() || currentVersion.isEmpty() || ! endpointUsable)
            return;
        if (scheduled)
        {
            // A check time in the future (a clock set back, a copied file) does not block.
            const auto sinceAnswer = timing.wallClockMs() - lastCheckMs;
            // An answer exactly 24 h old no longer blocks. A check the user asked for skips both
            // this test and the back-off.
            if (lastCheckMs > 0 && sinceAnswer >= 0 && sinceAnswer < kDayMs)
                return;
            if (retryAtMs > 0 && timing.steadyClockMs() < retryAtMs)
                return;
        }
    }
    // Called with stateLock released, since a failed start takes it again in noteResult.
    startWorker();
}

void Checker::startWorker()
{
    try
    {
        // The previous worker has finished (running is false); its destructor joins it.
        auto next = std::make_unique<detail::RequestWorker>();
        worker = std::move (next);
        // Set before the thread starts. Set afterwards, it could overwrite the false of a worker
        // that had already finished, and block every later check.
        running = true;
        worker->started = true;
        worker->thread = std::thread ([this, w = worker.get()] { workerMain (*w); });
    }
    catch (...)
    {
        running = false;
        noteResult (false);
    }
}

void Checker::workerMain (detail::RequestWorker& w)
{
    juce::Thread::setCurrentThreadName (w.name);
    bool succeeded = false;
    try
    {
        succeeded = run (w);
    }
    catch (...)
    {
        succeeded = false;
    }
    // The back-off is written before running is cleared, so a request that finds no check running
    // also finds the new wait.
    noteResult (succeeded);
    running = false;
}

// Called by the deadline thread. While it holds streamLock the stream stays alive, because fetch
// needs the same lock to withdraw the pointer before destroying the stream.
void Checker::abandon (detail::RequestWorker& w)
{
    const std::lock_guard<std::mutex> lock (streamLock);
    if (w.stop.load())
        return;
    if (activeStream != nullptr)
        activeStream->cancel();
    w.stop = true;
}

std::optional<juce::MemoryBlock> Checker::fetch (const juce::String& address, detail::RequestWorker& w)
{
    // Declared before the stream and so destroyed after it. Its destructor joins, so abandon can
    // no longer be using w once fetch has returned.
    const detail::RequestDeadline deadline (timing.deadlineMs, [this, &w] { abandon (w); });

    auto url = address;
    for (int hop = 0;; ++hop)
    {
        // Redirects are ours to follow: curl would follow an https address to plain http.
        auto stream = std::make_unique<juce::WebInputStream> (juce::URL::createWithoutParsing (url), false);
        stream->withExtraHeaders ("Accept: application/json")
            .withConnectionTimeout (kConnectTimeoutMs)
            .withNumRedirectsToFollow (0);
        {
            const std::lock_guard<std::mutex> lock (streamLock);
            // The stop test and the publishing share one lock: a cancel either finds this stream
            // or came earlier and is seen here.
            if (w.stop.load())
                return std::nullopt;
            activeStream = stream.get();
        }

        std::optional<juce::MemoryBlock> body;
        std::optional<juce::String> next;
        if (stream->connect (nullptr) && ! w.stop.load())
        {
            const auto status = stream->getStatusCode();
            if (status == 200)
                body = readBody (*stream, w.stop);
            else if (isRedirect (status))
                next = detail::redirectTarget (url, stream->getResponseHeaders().getValue ("Location", {}));
        }

        {
            const std::lock_guard<std::mutex> lock (streamLock);
            activeStream = nullptr;
        }
        stream.reset();

        // readBody also leaves early on a stop, so a body at this point may be partial and is
        // dropped.
        if (w.stop.load())
            return std::nullopt;
        if (body)
            return body;
        // Hops 0, 1 and 2 each send a request; a redirect from the third ends without an answer.
        if (! next || hop == kMaxRedirects)
            return std::nullopt;
        url = *next;
    }
}

bool Checker::run (detail::RequestWorker& w)
{
    juce::String productCopy, versionCopy, endpointCopy;
    {
        // Copied so that stateLock is free during the request; holding it would stall the message
        // thread in snapshot() for that long.
        const std::lock_guard<std::mutex> lock (stateLock);
        productCopy = product;
        versionCopy = currentVersion;
        endpointCopy = endpoint;
    }
    const auto address = juce::URL (endpointCopy)
                             .withParameter ("product", productCopy)
                             .withParameter ("platform", "linux")
                             .withParameter ("version", versionCopy)
                             .toString (true);

    const auto body = fetch (address, w);
    if (! body)
        return false;
    const auto answer = detail::readAnswer (body->getData(), body->getSize());
    if (! answer || w.stop.load())
        return false;

    const auto now = timing.wallClockMs();
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        info = { productCopy, versionCopy, answer->latest, answer->page, answer->download };
        lastCheckMs = now;
    }
    if (settings->getUserSettings() != nullptr)
    {
        auto store = [&] (const char* name, const juce::String& value)
        { settings->setAndSave (keyFor (keyPrefix, productCopy, name), value); };
        store ("latest", answer->latest);
        store ("page", answer->page);
        store ("download", answer->download);
        // Written last: if the process ends midway, the old time remains and the next check is not
        // put off.
        store ("checkedAt", juce::String (now));
    }
    // The listeners are the message thread's: the broadcast is posted there.
    triggerAsyncUpdate();
    return true;
}

void Checker::handleAsyncUpdate()
{
    sendSynchronousChangeMessage();
}

void Checker::noteResult (bool succeeded)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    if (succeeded)
    {
        failures = 0;
        retryAtMs = 0;
        return;
    }
    const auto before = failures;
    failures = juce::jmin (before, kMaxFailures - 1) + 1;
    // The shift uses the count before this failure: 0 gives 1 min, 3 gives 8 min, 8 gives 256 min,
    // and 9 would give 512 min but is cut to 6 h.
    const auto base = juce::jmin (kFirstWaitMs << juce::jmin (before, 9), kLongestWaitMs);
    // Clamped because jitterUpTo can be replaced. The first wait is thus 60 to 75 s and the
    // longest 6 to 7.5 h.
    const auto jitter = juce::jlimit ((juce::int64) 0, base / 4, timing.jitterUpTo (base / 4));
    retryAtMs = timing.steadyClockMs() + base + jitter;
}
} // namespace ostrel::updates
