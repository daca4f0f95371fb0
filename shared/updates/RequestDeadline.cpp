/*
 * Runs a callback on its own thread once the time has passed, unless the destructor sets the flag
 * and wakes the thread first.
 */
#include "RequestDeadline.h"

#include <chrono>

namespace ostrel::updates::detail
{
RequestDeadline::RequestDeadline (int milliseconds, std::function<void()> onExpire)
{
    thread = std::thread (
        [this, milliseconds, onExpire = std::move (onExpire)]
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (wake.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return stopped; }))
                return;
            // Released before the callback, so the destructor can set the flag meanwhile and goes
            // on to wait in join.
            lock.unlock();
            onExpire();
        });
}

RequestDeadline::~RequestDeadline()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopped = true;
    }
    wake.notify_all();
    thread.join();
}
} // namespace ostrel::updates::detail
