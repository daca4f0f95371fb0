#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel::updates::detail
{
// A one-shot watchdog: calls `onExpire` on its own thread when it is still running after the
// given time. Destroying it stops the wait and joins the thread; `onExpire` may be running then.
class RequestDeadline
{
public:
    RequestDeadline (int milliseconds, std::function<void()> onExpire);
    ~RequestDeadline();

    RequestDeadline (const RequestDeadline&) = delete;
    RequestDeadline& operator= (const RequestDeadline&) = delete;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    std::thread thread;
};
} // namespace ostrel::updates::detail
