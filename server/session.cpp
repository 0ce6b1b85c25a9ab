#include "session.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace vel::server {
namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<SessionHandle, TermSession*> byHandle;
    SessionHandle lastHandle = 0;
    std::size_t live = 0;  // records not yet released, stopped ones included
};

Table& table() {
    static Table* const t = new Table;  // outlives every processor thread
    return *t;
}

}  // namespace

SessionHandle addSession(std::unique_ptr<Host> host) {
    TermSession* session = new (std::nothrow) TermSession(std::move(host));
    if (!session) return 0;  // `host` still owns the binding and releases it
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    try {
        // Handles count up and skip 0 and any still in use, so a stale handle
        // does not name a newer record until the count wraps.
        SessionHandle h = t.lastHandle;
        do {
            h = h == INT32_MAX ? 1 : h + 1;
        } while (t.byHandle.count(h) != 0);
        t.byHandle.emplace(h, session);
        t.lastHandle = h;
        ++t.live;
        return h;
    } catch (const std::bad_alloc&) {
        delete session;
        return 0;
    }
}

TermSession* beginRun(SessionHandle handle) {
    if (handle == 0) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.byHandle.find(handle);
    if (it == t.byHandle.end() || it->second->running.load()) return nullptr;
    it->second->running.store(true);
    return it->second;
}

void endRun(TermSession* session) {
    Table& t = table();
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        session->running.store(false);
        // A stopped record has already left the table; its run releases it.
        release = session->stopRequested.load();
        if (release) --t.live;
    }
    if (release) delete session;
}

void setServing(TermSession* session, net::Socket connection) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    session->serving = connection;
}

void stopSession(SessionHandle handle) {
    if (handle == 0) return;
    Table& t = table();
    TermSession* release = nullptr;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        const auto it = t.byHandle.find(handle);
        if (it == t.byHandle.end()) return;
        TermSession* session = it->second;
        t.byHandle.erase(it);
        session->stopRequested.store(true);
        if (session->serving != net::kNoSocket) net::shutdownReceive(session->serving);
        if (!session->running.load()) {
            release = session;
            --t.live;
        }
    }
    delete release;
}

std::size_t liveSessions() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.live;
}

}  // namespace vel::server
