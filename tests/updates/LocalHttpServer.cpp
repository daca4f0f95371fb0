/*
 * Binds a loopback TCP socket and answers HTTP requests from one background thread. That thread
 * accepts a connection, reads one request head, records it, calls the handler and sends its reply,
 * then closes the connection and takes the next. The handler therefore runs on the server thread,
 * not on the test's. The recorded requests and the stall flag are shared with the test's threads
 * under one mutex, while shutdown is an atomic flag that the waiting loops poll.
 */
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vlk::test
{
namespace
{
    // send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
    // makes a client that has hung up show as a false return instead of a SIGPIPE that would end
    // the process.
    bool sendAll (int fd, const void* data, size_t size)
    {
        auto* p = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto sent = ::send (fd, p, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            p += sent;
            size -= (size_t) sent;
        }
        return true;
    }

    // Also true on a hang-up or error, which the recv that follows then reports. A timeout and a
    // failed poll both give false.
    bool readable (int fd, int timeoutMs)
    {
        pollfd p { fd, POLLIN, 0 };
        return ::poll (&p, 1, timeoutMs) > 0;
    }

    const char* reasonOf (int status)
    {
        switch (status)
        {
            case 200:
                return "OK";
            case 302:
                return "Found";
            case 404:
                return "Not Found";
            default:
                return "Status";
        }
    }
} // namespace

LocalHttpServer::Reply LocalHttpServer::Reply::json (const juce::String& text, int status)
{
    Reply r;
    r.status = status;
    // The size is in UTF-8 bytes without the terminator, so "é" adds 2 to Content-Length.
    r.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    r.headers.set ("Content-Type", "application/json");
    return r;
}

LocalHttpServer::Reply LocalHttpServer::Reply::redirect (const juce::String& location, int status)
{
    Reply r;
    r.status = status;
    r.headers.set ("Location", location);
    return r;
}

LocalHttpServer::LocalHttpServer (Handler h)
    : handler (std::move (h))
{
    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below writes the chosen one back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenFd < 0 || ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0 ||
        ::listen (listenFd, 8) != 0 || ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        throw std::runtime_error ("no local server socket");
    boundPort = ntohs (address.sin_port);
    // Started last, because serve() reads listenFd without a lock.
    thread = std::thread ([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stopping = true;
    thread.join();
    ::close (listenFd);
}

juce::String LocalHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (boundPort) + path;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return seen;
}

int LocalHttpServer::requestCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) seen.size();
}

bool LocalHttpServer::waitForStall (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate covers a stall that came before this call. hasStalled is never reset, so later
    // calls return at once.
    return stalled.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return hasStalled; });
}

void LocalHttpServer::serve()
{
    while (! stopping.load())
    {
        // The short timeout lets the loop notice stopping while no client connects.
        if (! readable (listenFd, 20))
            continue;
        const auto connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle (connection);
        ::close (connection);
    }
}

// Until the client closes the connection or the server stops; false when the server stopped.
bool LocalHttpServer::waitWhileOpen (int connection)
{
    char scratch[512];
    while (! stopping.load())
        if (readable (connection, 20) && ::recv (connection, scratch, sizeof scratch, 0) <= 0)
            return true;
    return false;
}

void LocalHttpServer::handle (int connection)
{
    std::string head;
    char piece[1024];
    // Searching the whole text so far finds a blank line split across two reads.
    while (head.find ("\r\n\r\n") == std::string::npos)
    {
        if (stopping.load() || ! readable (connection, 5000))
            return;
        const auto got = ::recv (connection, piece, sizeof piece, 0);
        if (got <= 0)
            return;
        head.append (piece, (size_t) got);
    }

    Request request;
    auto lines = juce::StringArray::fromLines (juce::String (head.substr (0, head.find ("\r\n\r\n"))));
    request.requestLine = lines[0];
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
    request.target = lines[0].fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());
    {
        // Released before the handler runs, so the handler can call requests() without deadlock
        // and finds the current request in it.
        const std::lock_guard<std::mutex> guard (lock);
        seen.push_back (request);
    }

    const auto reply = handler (request);
    if (reply.mode == Reply::Mode::silent)
    {
        waitWhileOpen (connection);
        return;
    }

    juce::String replyHead;
    replyHead << "HTTP/1.1 " << reply.status << " " << reasonOf (reply.status) << "\r\n"
              << "Content-Length: " << (juce::int64) reply.body.getSize() << "\r\nConnection: close\r\n";
    for (const auto& name : reply.headers.getAllKeys())
        replyHead << name << ": " << reply.headers[name] << "\r\n";
    replyHead << "\r\n";
    if (! sendAll (connection, replyHead.toRawUTF8(), replyHead.getNumBytesAsUTF8()))
        return;

    if (reply.mode == Reply::Mode::stallMidBody)
    {
        // Content-Length already promised the full size, so the client keeps waiting. A 5-byte
        // body sends 2.
        sendAll (connection, reply.body.getData(), reply.body.getSize() / 2);
        {
            const std::lock_guard<std::mutex> guard (lock);
            hasStalled = true;
        }
        stalled.notify_all();
        waitWhileOpen (connection);
        return;
    }
    sendAll (connection, reply.body.getData(), reply.body.getSize());
    ::shutdown (connection, SHUT_WR);
    // Let the client read to the end before the socket goes.
    char scratch[512];
    // Closing with unread input can reset the connection and lose the reply's tail. The loop ends
    // when the client closes or stays quiet for 2 seconds.
    while (readable (connection, 2000) && ::recv (connection, scratch, sizeof scratch, 0) > 0)
    {
    }
}
} // namespace vlk::test
