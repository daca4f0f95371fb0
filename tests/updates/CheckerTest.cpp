/*
 * Runs the update checker against a small HTTP server on this machine and checks what it asks,
 * keeps, reports and writes to the settings file. A test configures a checker, which reads the
 * cached answer, then polls it; the request runs on a worker while the test waits. Two clocks
 * decide whether a poll asks: wall time dates the last good answer, steady time measures the wait
 * after failures. Settings live in a temporary home shared by the checkers of one test, so a
 * second checker shows what was remembered.
 */
#include "shared/updates/Checker.h"
#include "LocalHttpServer.h"
#include "plugin/ReleaseInfo.h"
#include "support/MessagePump.h"
#include "support/SettingsHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using ostrel::updates::Checker;
using ostrel::updates::SharedChecker;
using vlk::test::LocalHttpServer;
using Reply = LocalHttpServer::Reply;

namespace
{
constexpr juce::int64 kMinute = 60000;
// Links for two systems are offered, so a test can tell that the linux one is picked.
const juce::String kGoodAnswer =
    R"({"latest":"1.3.0","page":"https://ostrel.example/velkor/1.3.0",)"
    R"("download":{"linux":"https://ostrel.example/d/velkor-1.3.0.tar.xz","mac":"https://ostrel.example/d/m.dmg"}})";

// Clocks that move only when the test moves them, and a jitter pinned to one end.
struct FakeTiming
{
    // Kept apart from the steady clock so that a test can age an answer by a day without also
    // running down a back-off. The values are atomic because the checker's worker may read them.
    std::atomic<juce::int64> wallMs { 1700000000000 };
    std::atomic<juce::int64> steadyMs { 5000000 };
    std::atomic<bool> jitterAtMost { false };
    // The limit last handed to the jitter function, which shows the base wait the checker worked
    // out; -1 until it is asked.
    std::atomic<juce::int64> lastJitterLimit { -1 };

    Checker::Timing timing (int deadlineMs = 12000)
    {
        Checker::Timing t;
        // The functions hold a pointer to this object, so it must outlive every checker built with
        // them.
        t.wallClockMs = [this] { return wallMs.load(); };
        t.steadyClockMs = [this] { return steadyMs.load(); };
        t.jitterUpTo = [this] (juce::int64 most)
        {
            lastJitterLimit = most;
            // Gives the exact end of the range, so the expected waits can be computed and not just
            // bounded.
            return jitterAtMost.load() ? most : 0;
        };
        t.deadlineMs = deadlineMs;
        return t;
    }
};

// Polls once; when that started a check, waits for it to finish. Gives whether one started.
bool poll (Checker& checker, bool scheduled = true)
{
    checker.requestCheck (scheduled);
    // Relies on requestCheck marking the check as running before it returns; not running here is
    // taken as not started.
    if (! checker.isChecking())
        return false;
    // Real time, whatever clock the checker was given, so a stuck check fails the test and does
    // not hang it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (checker.isChecking() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    EXPECT_FALSE (checker.isChecking()) << "a check did not finish";
    return true;
}

struct CheckerTest : ::testing::Test
{
    // Members are built before the test body and destroyed after it, so checkers local to a test
    // live inside this set-up.
    juce::ScopedJuceInitialiser_GUI gui; // change messages and the settings file's timer
    vlk::test::TemporarySettingsHome home;
    // Any value of this variable, even an empty one, switches checks off, so one set on the
    // machine would make most tests here fail.
    vlk::test::ScopedEnv checksOn { "OSTREL_NO_UPDATE_CHECK", std::nullopt };
    vlk::test::ScopedNoProxy direct;

    static juce::String endpointOf (const LocalHttpServer& server) { return server.url ("/api/updates"); }

    void configure (Checker& checker, const juce::String& endpoint)
    {
        // The tests spell out Vlk1 and 1.2.2, so a change to the release constants must be carried
        // into their expected texts and settings keys.
        checker.configure (vlk::release::kProductCode, vlk::release::kVersion, endpoint);
    }

    void writeSettings (const std::vector<std::pair<const char*, juce::String>>& values)
    {
        // The ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE (home.write (values));
    }

    juce::String onDisk (const juce::String& key) const { return home.onDisk (key); }
};

juce::String describe (const Checker::Snapshot& s)
{
    // Joins the whole snapshot into one text, so a single comparison notices a change in any of
    // these fields.
    return s.info.product + "|" + s.info.current + "|" + s.info.latest + "|" + s.info.page + "|" + s.info.download +
           "|" + juce::String (s.lastCheckMs);
}
} // namespace

TEST_F (CheckerTest, AsksOnceWithTheExactRequestAndKeepsTheAnswerForADay)
{
    LocalHttpServer server ([] (const auto&) { return Reply::json (kGoodAnswer); });
    struct Counter : juce::ChangeListener
    {
        int changes = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    } listener;

    // This test runs on the real clock, so the check time can only be bounded from below.
    const auto before = juce::Time::currentTimeMillis();
    {
        // The scope releases the holder at its end, so the fresh checker further down must take
        // its knowledge from the settings file.
        SharedChecker checker;
        checker->addChangeListener (&listener);
        configure (*checker, endpointOf (server));
        EXPECT_FALSE (checker->updateAvailable());
        ASSERT_TRUE (poll (*checker));

        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), 1u);
        // The whole line is compared: a changed order of the query's parts fails too.
        EXPECT_EQ (requests[0].requestLine, "GET /api/updates?product=Vlk1&platform=linux&version=1.2.2 HTTP/1.1");
        EXPECT_EQ (requests[0].headers["Accept"], "application/json");

        const auto s = checker->snapshot();
        EXPECT_EQ (s.info.product, "Vlk1");
        EXPECT_EQ (s.info.current, "1.2.2");
        EXPECT_EQ (s.info.latest, "1.3.0");
        EXPECT_EQ (s.info.page, "https://ostrel.example/velkor/1.3.0");
        EXPECT_EQ (s.info.download, "https://ostrel.example/d/velkor-1.3.0.tar.xz");
        EXPECT_GE (s.lastCheckMs, before);
        EXPECT_TRUE (checker->updateAvailable());
        EXPECT_FALSE (checker->dismissed());
        EXPECT_EQ (checker->releasePage(), s.info.page);

        EXPECT_EQ (onDisk ("updates.Vlk1.latest"), "1.3.0");
        EXPECT_EQ (onDisk ("updates.Vlk1.page"), s.info.page);
        EXPECT_EQ (onDisk ("updates.Vlk1.download"), s.info.download);
        EXPECT_EQ (onDisk ("updates.Vlk1.checkedAt"), juce::String (s.lastCheckMs));

        // Change messages are delivered by the message loop, so the count stays 0 until the test
        // pumps it.
        EXPECT_TRUE (vlk::test::pumpUntil ([&] { return listener.changes == 1; }, 2000));
        EXPECT_FALSE (poll (*checker)) << "checked less than a day ago";
        checker->removeChangeListener (&listener);
    }

    // A fresh checker (every editor closed, or the host restarted) knows the answer at once.
    SharedChecker fresh;
    configure (*fresh, endpointOf (server));
    EXPECT_TRUE (fresh->updateAvailable());
    EXPECT_FALSE (poll (*fresh));
    // One request in total, over both checkers.
    EXPECT_EQ (server.requestCount(), 1);
}

namespace
{
// A reply chain of `hops` redirects on the same server that ends in a good answer.
LocalHttpServer::Handler redirects (int hops, const juce::String& finalAnswer = kGoodAnswer)
{
    return [hops, finalAnswer] (const LocalHttpServer::Request& r)
    {
        // The step is read from the path. With two hops, /api/updates is step 0 and leads to /r1,
        // that leads to /r2, and /r2 gives the answer: three requests.
        const auto step = r.target.startsWith ("/r") ? r.target.substring (2).getIntValue() : 0;
        return step < hops ? Reply::redirect ("/r" + juce::String (step + 1)) : Reply::json (finalAnswer);
    };
}

Reply jsonAnswer (const std::string& bytes, int status = 200)
{
    Reply r = Reply::json ({}, status);
    // Appended as raw bytes, since text such as a lone ff would not survive a trip through a
    // string class.
    r.body.append (bytes.data(), bytes.size());
    return r;
}
} // namespace

// An unusable answer must be all or nothing: the old answer stays in memory and on disk, and the
// next poll has to wait.
TEST_F (CheckerTest, HostileAnswersChangeNothingAndStartTheBackOff)
{
    const std::string junk20k = std::string (20000, '#');
    const std::string nested = std::string (17000, '[');
    const std::string huge = R"({"latest":"1.3.0","pad":")" + std::string (1 << 20, 'x') + R"("})";
    // The 404 and 500 cases carry a good body, so the status alone must sink them. Three redirects
    // cost three requests: the client follows two and gives up at the third reply without fetching
    // its target.
    const struct
    {
        const char* what;
        LocalHttpServer::Handler handler;
        int requests;
    } cases[] = {
        { "404", [] (auto&) { return Reply::json (kGoodAnswer, 404); }, 1 },
        { "500", [] (auto&) { return Reply::json (kGoodAnswer, 500); }, 1 },
        { "empty", [] (auto&) { return Reply::json (""); }, 1 },
        { "[]", [] (auto&) { return Reply::json ("[]"); }, 1 },
        { "{}", [] (auto&) { return Reply::json ("{}"); }, 1 },
        { "not JSON", [] (auto&) { return Reply::json ("latest: 1.3.0"); }, 1 },
        { "20 KB of junk", [&] (auto&) { return jsonAnswer (junk20k); }, 1 },
        { "latest is an object", [] (auto&) { return Reply::json (R"({"latest":{}})"); }, 1 },
        { "latest is a switch", [] (auto&) { return Reply::json (R"({"latest":true})"); }, 1 },
        { "control character in latest", [] (auto&) { return Reply::json (R"({"latest":"1.3.0\u0007"})"); }, 1 },
        { "space in latest", [] (auto&) { return Reply::json (R"({"latest":"1.3.0 beta"})"); }, 1 },
        { "latest of 33 characters",
          [] (auto&) { return Reply::json (R"({"latest":"123456789012345678901234567890123"})"); }, 1 },
        { "version in a list", [] (auto&) { return Reply::json (R"({"version":["1.3.0"]})"); }, 1 },
        { "not UTF-8", [] (auto&) { return jsonAnswer ("{\"latest\":\"1.3.0\",\"page\":\"\xff\"}"); }, 1 },
        { "17000 nested [", [&] (auto&) { return jsonAnswer (nested); }, 1 },
        { "a 20-digit number", [] (auto&) { return Reply::json (R"({"latest":99999999999999999999})"); }, 1 },
        { "1 MB", [&] (auto&) { return jsonAnswer (huge); }, 1 },
        { "3 redirects", redirects (3), 3 },
        { "redirect to http elsewhere",
          [] (auto&) { return Reply::redirect ("http://example.com/api/updates?product=Vlk1"); }, 1 },
        { "redirect without a place", [] (auto&) { return Reply::json ("", 302); }, 1 },
    };

    // Older than a day, so a check is due and the first poll really asks.
    const auto twoDaysAgo = juce::Time::currentTimeMillis() - 2 * 86400000LL;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // 1.2.5 is newer than the running 1.2.2, so the update must still be reported after the
        // failed check.
        writeSettings ({ { "updates.Vlk1.latest", "1.2.5" },
                         { "updates.Vlk1.page", "https://ostrel.example/old" },
                         { "updates.Vlk1.download", "https://ostrel.example/old.tar.xz" },
                         { "updates.Vlk1.checkedAt", juce::String (twoDaysAgo) } });
        // Comparing the raw bytes also catches a changed key that no getter would show.
        juce::MemoryBlock bytesBefore;
        ASSERT_TRUE (home.settingsFile().loadFileAsData (bytesBefore));

        LocalHttpServer server (c.handler);
        Checker checker;
        configure (checker, endpointOf (server));
        const auto before = describe (checker.snapshot());

        ASSERT_TRUE (poll (checker));
        EXPECT_EQ (server.requestCount(), c.requests);
        EXPECT_EQ (describe (checker.snapshot()), before);
        EXPECT_TRUE (checker.updateAvailable());
        juce::MemoryBlock bytesAfter;
        ASSERT_TRUE (home.settingsFile().loadFileAsData (bytesAfter));
        EXPECT_TRUE (bytesAfter == bytesBefore) << "the settings file changed";

        // The real clock has moved far less than the shortest wait of a minute.
        EXPECT_FALSE (poll (checker)) << "no back-off";
    }
}

// The version decides whether an answer counts; a page or download that fails its own check is
// dropped and the rest is kept.
TEST_F (CheckerTest, AcceptedAnswersAndWhatIsKeptOfThem)
{
    // An empty page or download means that nothing was kept for it. The version may come from
    // other keys or be a number, and it is trimmed: " 1.2.10 " is stored as 1.2.10.
    const struct
    {
        const char* what;
        LocalHttpServer::Handler handler;
        const char* latest;
        const char* page;
        const char* download;
        bool newer;
    } cases[] = {
        { "2 redirects", redirects (2), "1.3.0", "https://ostrel.example/velkor/1.3.0",
          "https://ostrel.example/d/velkor-1.3.0.tar.xz", true },
        { "trimmed linuxVersion", [] (auto&) { return Reply::json (R"({"linuxVersion":" 1.2.10 "})"); }, "1.2.10", "",
          "", true },
        { "empty latest falls back", [] (auto&) { return Reply::json (R"({"latest":"","version":"1.4"})"); }, "1.4", "",
          "", true },
        { "a number", [] (auto&) { return Reply::json (R"({"latest":2})"); }, "2", "", "", true },
        { "the same version", [] (auto&) { return Reply::json (R"({"latest":"1.2.2"})"); }, "1.2.2", "", "", false },
        { "plain text download",
          [] (auto&) { return Reply::json (R"({"latest":"2.0","download":"https://ostrel.example/d"})"); }, "2.0", "",
          "", true },
        { "download without linux",
          [] (auto&) { return Reply::json (R"({"latest":"2.0","download":{"mac":"https://ostrel.example/m"}})"); },
          "2.0", "", "", true },
        { "page not https", [] (auto&) { return Reply::json (R"({"latest":"2.0","page":"http://ostrel.example/p"})"); },
          "2.0", "", "", true },
        { "page with a quote", [] (auto&) { return Reply::json (R"({"latest":"2.0","page":"https://x/it's"})"); },
          "2.0", "", "", true },
        { "page with a space", [] (auto&) { return Reply::json (R"({"latest":"2.0","page":"https://x/a b"})"); }, "2.0",
          "", "", true },
        { "shell text stays literal",
          [] (auto&) { return Reply::json (R"json({"latest":"2.0","page":"https://x/$(touch$IFS.M)"})json"); }, "2.0",
          "https://x/$(touch$IFS.M)", "", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Without this the previous case's answer, seconds old, would keep the next checker from
        // asking.
        home.settingsFile().deleteFile();
        LocalHttpServer server (c.handler);
        Checker checker;
        configure (checker, endpointOf (server));
        ASSERT_TRUE (poll (checker));
        const auto s = checker.snapshot();
        EXPECT_EQ (s.info.latest, c.latest);
        EXPECT_EQ (s.info.page, c.page);
        EXPECT_EQ (s.info.download, c.download);
        EXPECT_GT (s.lastCheckMs, 0);
        EXPECT_EQ (checker.updateAvailable(), c.newer);
        EXPECT_EQ (onDisk ("updates.Vlk1.latest"), c.latest);
        // Tests for an empty C string: with no page kept, the release page falls back to the
        // downloads page of the service's own host.
        EXPECT_EQ (checker.releasePage(), *c.page != 0 ? juce::String (c.page) : server.url ("/downloads"));
    }
}

// Each failure doubles the wait up to a cap, and up to a quarter of it is added as jitter. Both
// ends of the jitter are run, so the whole range is covered by exact numbers.
TEST_F (CheckerTest, BackOffDoublesFromAMinuteToSixHoursAtBothJitterEnds)
{
    // Atomic because the test flips it while the server, which answers during a blocking poll,
    // reads it.
    std::atomic<bool> answerWell { false };
    LocalHttpServer server ([&] (auto&) { return answerWell ? Reply::json (kGoodAnswer) : Reply::json ("", 404); });

    // Waits after the 1st to the 12th failure in a row, in minutes.
    const juce::int64 kWaits[] = { 1, 2, 4, 8, 16, 32, 64, 128, 256, 360, 360, 360 };
    // No divisor of a minute, so the first due time falls between two polls and the expected time
    // has to be rounded up to the next one.
    constexpr juce::int64 kPoll = 333;

    for (const bool atMost : { false, true })
    {
        SCOPED_TRACE (atMost ? "most jitter" : "no jitter");
        home.settingsFile().deleteFile();
        answerWell = false;
        FakeTiming clock;
        clock.jitterAtMost = atMost;
        Checker checker (clock.timing());
        configure (checker, endpointOf (server));
        const auto requestsBefore = server.requestCount();

        // Polls every 333 ms of fake time; gives the time from now to the poll that asked.
        auto msUntilNextRequest = [&]
        {
            // The fake clock stands still while a check runs, so the measured time starts at the
            // very moment of the last failure.
            const auto start = clock.steadyMs.load();
            // A poll that starts no check moves the clock on by one step; the one that starts a
            // check ends the loop with the clock unmoved.
            while (! poll (checker))
                clock.steadyMs += kPoll;
            return clock.steadyMs.load() - start;
        };

        EXPECT_EQ (msUntilNextRequest(), 0) << "a fresh checker asks at once";
        for (size_t i = 0; i < std::size (kWaits); ++i)
        {
            const auto base = kWaits[i] * kMinute;
            // The limit was set by the failure before this wait: 15000 ms after the first one,
            // 30000 after the second.
            EXPECT_EQ (clock.lastJitterLimit.load(), base / 4) << "failure " << i + 1;
            const auto due = base + (atMost ? base / 4 : 0);
            // Rounds up to a whole number of polls: a wait of 60000 ms is met at poll 181, after
            // 60273 ms; with full jitter, 75000 becomes 75258.
            EXPECT_EQ (msUntilNextRequest(), (due + kPoll - 1) / kPoll * kPoll) << "failure " << i + 1;
        }
        // The immediate first request and one after each of the twelve waits.
        EXPECT_EQ (server.requestCount() - requestsBefore, 13);

        // The 13th request failed too; the next one is answered, which clears the back-off.
        answerWell = true;
        msUntilNextRequest();
        EXPECT_EQ (checker.snapshot().info.latest, "1.3.0");
        answerWell = false;
        // Only wall time moves. A back-off left over from before would still block the poll,
        // because the steady clock has not advanced.
        clock.wallMs += 86400000;
        EXPECT_EQ (msUntilNextRequest(), 0) << "a day after the answer";
        // Back to a quarter of one minute: after a good answer the doubling starts afresh.
        EXPECT_EQ (clock.lastJitterLimit.load(), kMinute / 4);
        EXPECT_EQ (msUntilNextRequest(), (kMinute + (atMost ? kMinute / 4 : 0) + kPoll - 1) / kPoll * kPoll);
    }
}

TEST_F (CheckerTest, ASilentServerFailsByTheDeadlineOnANamedWorker)
{
    LocalHttpServer server (
        [] (auto&)
        {
            Reply r;
            r.mode = Reply::Mode::silent;
            return r;
        });
    FakeTiming clock;
    auto timing = clock.timing (1000);
    // This test lets real time pass and nobody advances the fake clock, so the steady clock has to
    // be the system's.
    timing.steadyClockMs = Checker::Timing::system().steadyClockMs;
    Checker checker (timing);
    configure (checker, endpointOf (server));

    const auto start = std::chrono::steady_clock::now();
    checker.requestCheck();
    ASSERT_TRUE (checker.isChecking());
    // Gives the worker time to start and take its name before the threads are listed.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    juce::StringArray names;
    // Linux lists a process's threads here, with each name in comm. The kernel keeps 15
    // characters, which is why the expected name stops in mid-word.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trim());
    EXPECT_TRUE (names.contains ("Ostrel update c")) << names.joinIntoString (", ");

    while (checker.isChecking())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 50 ms of slack under the 1000 ms deadline and shows that the check
    // did wait for the silent server.
    EXPECT_GE (took, std::chrono::milliseconds (950));
    EXPECT_LT (took, std::chrono::milliseconds (3000)) << "ended by the deadline, not by the transfer's own timeouts";
    EXPECT_EQ (checker.snapshot().lastCheckMs, 0);
    // A failure is not recorded on disk, not even by creating the file.
    EXPECT_FALSE (home.settingsFile().exists());
    EXPECT_FALSE (poll (checker)) << "a failure waits";
}

TEST_F (CheckerTest, ReleasingTheLastHolderMidBodyCancelsQuicklyAndCachesNothing)
{
    LocalHttpServer server (
        [] (auto&)
        {
            // The body is well-formed and long, so the transfer is under way with a part delivered
            // when the server stalls.
            auto r = Reply::json (R"({"latest":"1.3.0","pad":")" + juce::String::repeatedString ("x", 8000) + R"("})");
            r.mode = Reply::Mode::stallMidBody;
            return r;
        });
    // Held by pointer so that the test can pick, and time, the moment the last holder goes.
    auto holder = std::make_unique<SharedChecker>();
    configure (**holder, endpointOf (server));
    (*holder)->requestCheck();
    ASSERT_TRUE (server.waitForStall (5000));
    // Lets the client take in the part already sent, so the release hits a check in the middle of
    // its body.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    const auto start = std::chrono::steady_clock::now();
    holder.reset();
    // The server does not finish the body, so a release that waited for the transfer to end would
    // miss this bound.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1500));
    EXPECT_FALSE (home.settingsFile().exists());

    SharedChecker fresh;
    configure (*fresh, endpointOf (server));
    // The half-received version must not turn up in a later checker either.
    EXPECT_EQ (fresh->snapshot().info.latest, "");
}

TEST_F (CheckerTest, SwitchedOffOrWithoutAUsableEndpointNoRequestIsMade)
{
    LocalHttpServer server ([] (auto&) { return Reply::json (kGoodAnswer); });
    const struct
    {
        const char* what;
        // No value means the variable is not set, which differs from set but empty: the latter
        // switches checks off, and so does "0".
        std::optional<std::string> optOut;
        const char* checkForUpdates;
        juce::String endpoint;
    } cases[] = {
        { "OSTREL_NO_UPDATE_CHECK empty", std::string(), "1", endpointOf (server) },
        { "OSTREL_NO_UPDATE_CHECK=0", std::string ("0"), "1", endpointOf (server) },
        { "checkForUpdates off", std::nullopt, "0", endpointOf (server) },
        { "no endpoint", std::nullopt, "1", "" },
        { "plain http elsewhere", std::nullopt, "1",
          "http://example.com:" + juce::String (server.port()) + "/api/updates" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // No check time is written, so a recent check cannot be the reason that nothing is asked.
        writeSettings ({ { "checkForUpdates", c.checkForUpdates }, { "updates.Vlk1.latest", "1.3.0" } });
        // Lives for one turn of the loop, so the next case starts from the test's own environment
        // again.
        vlk::test::ScopedEnv optOut ("OSTREL_NO_UPDATE_CHECK", c.optOut);
        Checker checker;
        configure (checker, c.endpoint);
        for (int i = 0; i < 3; ++i)
        {
            // Neither a scheduled check nor one asked for directly may get past the switch or the
            // endpoint rule.
            EXPECT_FALSE (poll (checker, true));
            EXPECT_FALSE (poll (checker, false));
        }
        EXPECT_TRUE (checker.updateAvailable()) << "a cached newer version is still reported";
    }
    EXPECT_EQ (server.requestCount(), 0);
}

TEST_F (CheckerTest, CachedTextsAreCheckedAndAFutureCheckTimeDoesNotBlock)
{
    LocalHttpServer server ([] (auto&) { return Reply::json (R"({"latest":"1.2.2"})"); });
    FakeTiming clock;
    // The settings file gets the same scrutiny as a server's answer: three texts break the rules
    // for versions and addresses, and the check time lies an hour ahead of the fake clock.
    writeSettings ({ { "updates.Vlk1.latest", "Object 0x55d0" },
                     { "updates.Vlk1.page", "javascript:alert(1)" },
                     { "updates.Vlk1.download", "https://x/\"quoted\"" },
                     { "updates.Vlk1.checkedAt", juce::String (clock.wallMs + 3600000) } });
    {
        Checker checker (clock.timing());
        configure (checker, endpointOf (server));
        const auto s = checker.snapshot();
        EXPECT_EQ (s.info.latest, "");
        EXPECT_EQ (s.info.page, "");
        EXPECT_EQ (s.info.download, "");
        EXPECT_FALSE (checker.updateAvailable());
        // A plain age test would see minus one hour, which is less than a day, and would hold off
        // the check until the clock caught up.
        EXPECT_TRUE (poll (checker)) << "checkedAt lies an hour ahead";
    }

    // A lenient reader would take the leading 12; the whole text must be a number or the time
    // counts as 0.
    writeSettings ({ { "updates.Vlk1.checkedAt", "12abc" } });
    Checker other (clock.timing());
    configure (other, endpointOf (server));
    EXPECT_EQ (other.snapshot().lastCheckMs, 0);
}

TEST_F (CheckerTest, ADismissalHoldsUntilAnotherVersionIsNamed)
{
    std::atomic<int> minor { 4 };
    LocalHttpServer server ([&] (auto&) { return Reply::json ("{\"latest\":\"1." + juce::String (minor) + ".0\"}"); });
    FakeTiming clock;
    // Checked just now by the fake clock, so the cached 1.3.0 stays in place while it is
    // dismissed.
    writeSettings ({ { "updates.Vlk1.latest", "1.3.0" }, { "updates.Vlk1.checkedAt", juce::String (clock.wallMs) } });
    {
        Checker checker (clock.timing());
        configure (checker, endpointOf (server));
        EXPECT_FALSE (checker.dismissed());
        checker.dismiss();
        EXPECT_TRUE (checker.dismissed());
        // The dismissed version is stored, not a yes or no, which is how a later version comes to
        // be shown again.
        EXPECT_EQ (onDisk ("updates.Vlk1.dismissed"), "1.3.0");
    }
    Checker checker (clock.timing());
    configure (checker, endpointOf (server));
    EXPECT_TRUE (checker.dismissed()) << "remembered across checkers";
    // A dismissal is separate from availability: the update is still reported as there.
    EXPECT_TRUE (checker.updateAvailable());

    // Exactly a day is enough to make the next check due.
    clock.wallMs += 86400000;
    ASSERT_TRUE (poll (checker));
    EXPECT_EQ (checker.snapshot().info.latest, "1.4.0");
    // The server now names 1.4.0, which differs from the stored 1.3.0, so the old dismissal no
    // longer applies.
    EXPECT_FALSE (checker.dismissed());
}

TEST_F (CheckerTest, AServerWithASelfSignedCertificateIsRefused)
{
    const auto openssl = juce::File ("/usr/bin/openssl");
    if (! openssl.existsAsFile())
        GTEST_SKIP() << "openssl is not installed (scripts/setup.sh installs it)";

    // The server would hand out a good answer to anyone who trusted its certificate.
    juce::TemporaryFile folder;
    const auto root = folder.getFile();
    ASSERT_TRUE (root.getChildFile ("api").createDirectory());
    // The server's -WWW mode looks for a file named like the requested path, query included, so
    // the file name must match the checker's request exactly, version too.
    ASSERT_TRUE (
        root.getChildFile ("api/updates?product=Vlk1&platform=linux&version=1.2.2").replaceWithText (kGoodAnswer));
    juce::ChildProcess makeCert;
    // The 0 asks for none of the tool's output: nothing here reads it, and a full pipe could stall
    // the process.
    ASSERT_TRUE (makeCert.start (juce::StringArray { openssl.getFullPathName(), "req", "-x509", "-newkey", "rsa:2048",
                                                     "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout",
                                                     root.getChildFile ("key.pem").getFullPathName(), "-out",
                                                     root.getChildFile ("cert.pem").getFullPathName() },
                                 0));
    ASSERT_TRUE (makeCert.waitForProcessToFinish (30000));

    // A free port: bound once by our own server, then handed on.
    int port = 0;
    {
        // The scope closes this server before openssl binds the same port.
        LocalHttpServer probe ([] (auto&) { return Reply::json ("{}"); });
        port = probe.port();
    }
    juce::ChildProcess tls;
    // The -C option starts openssl in the temporary folder, where the relative certificate names
    // and the requested file are looked up.
    ASSERT_TRUE (tls.start (juce::StringArray { "/usr/bin/env", "-C", root.getFullPathName(), openssl.getFullPathName(),
                                                "s_server", "-accept", "127.0.0.1:" + juce::String (port), "-cert",
                                                "cert.pem", "-key", "key.pem", "-WWW" }));
    // The server's log, read on a thread of its own until the server is killed.
    std::mutex logLock;
    // Shared with the reader thread: take logLock for each access until that thread has been
    // joined.
    juce::String logText;
    std::thread reader (
        [&]
        {
            char c = 0;
            // One byte at a time, so a line reaches the log as soon as it is printed; the loop
            // ends when the process's output does.
            while (tls.readProcessOutput (&c, 1) == 1)
            {
                const std::lock_guard<std::mutex> guard (logLock);
                // The cast through an unsigned byte keeps values above 127 from turning negative
                // where char is signed.
                logText += juce::String::charToString ((juce::juce_wchar) (juce::uint8) c);
            }
        });
    auto logHas = [&] (const char* text, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            {
                // The lock is dropped before the sleep, so the reader can add text between two
                // looks.
                const std::lock_guard<std::mutex> guard (logLock);
                if (logText.containsIgnoreCase (text))
                    return true;
            }
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (10);
        }
    };
    // The server prints this once it listens; connecting earlier would fail for a reason that has
    // nothing to do with the certificate.
    EXPECT_TRUE (logHas ("ACCEPT", 10000)) << "the server did not start";

    Checker checker;
    configure (checker, "https://127.0.0.1:" + juce::String (port) + "/api/updates");
    ASSERT_TRUE (poll (checker));
    // This is the TLS alert a client sends for an issuer it does not know, as logged by the
    // server. It shows that the handshake was reached and ended because of the certificate.
    EXPECT_TRUE (logHas ("unknown ca", 5000)) << "the client did not refuse the certificate";
    // Killed before the join, because the reader runs until the server's output ends.
    tls.kill();
    reader.join();
    // Read without the lock, as the reader thread is gone by now.
    const auto log = logText;

    EXPECT_EQ (checker.snapshot().info.latest, "");
    EXPECT_FALSE (home.settingsFile().exists());
    // The server logs this word when it hands out a file, so its absence shows that no answer was
    // sent at all.
    EXPECT_FALSE (log.contains ("FILE:")) << "served an answer:\n" << log;
    EXPECT_FALSE (poll (checker)) << "a failure waits";
}
