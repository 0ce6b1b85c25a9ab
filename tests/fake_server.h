// A scripted server for the client tests: on this computer's own address it
// takes each step's request bytes, records them, and answers with the step's
// reply, across as many connections as the client makes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "support.h"

namespace vel::test {

class FakeServer {
public:
    struct Step {
        std::size_t requestSize;
        Bytes reply;
        bool closeAfter = false;  // close the connection after the reply
        int delayMs = 0;          // wait this long before replying
        std::function<Bytes()> replyNow = {};  // when set, made at the moment of replying
    };

    // On `address` (0: this computer's own) and `port` (0: a free one).
    explicit FakeServer(std::vector<Step> steps, std::uint16_t port = 0, std::uint32_t address = 0)
        : steps_(std::move(steps)) {
        net::StartWinsock();
        if (address == 0) net::localAddress(&address);
        listener_ = net::listenOn(address, port);
        port_ = listener_ == net::kNoSocket ? 0 : net::boundPort(listener_);
        if (listener_ != net::kNoSocket) thread_ = std::thread([this] { run(); });
    }
    ~FakeServer() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        net::closeSocket(listener_);
        net::StopWinsock();
    }

    bool listening() const { return listener_ != net::kNoSocket; }
    int port() const { return port_; }
    int accepts() const { return accepts_.load(); }
    std::vector<Bytes> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Bounded waits, so a test whose client sends too little ends anyway.
    bool receive(net::Socket s, std::uint8_t* into, std::size_t size, std::size_t* got) {
        *got = 0;
        for (int idle = 0; *got < size && idle < 40 && !stop_.load();) {
            if (net::waitReadable(s, 50) != net::Wait::Ready) {
                ++idle;
                continue;
            }
            const long n = net::receiveSome(s, into + *got, size - *got);
            if (n <= 0) return false;
            *got += static_cast<std::size_t>(n);
        }
        return *got == size;
    }

    void pause(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void run() {
        std::size_t next = 0;
        while (!stop_.load() && next < steps_.size()) {
            if (net::waitReadable(listener_, 50) != net::Wait::Ready) continue;
            std::uint32_t peer = 0;
            const net::Socket s = net::acceptPeer(listener_, &peer);
            if (s == net::kNoSocket) continue;
            ++accepts_;
            while (next < steps_.size() && !stop_.load()) {
                const Step& step = steps_[next];
                Bytes request(step.requestSize);
                std::size_t got = 0;
                const bool whole = receive(s, request.data(), request.size(), &got);
                if (got == 0 && !whole) break;  // the client closed: next connection
                request.resize(got);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                }
                ++next;
                pause(step.delayMs);
                const Bytes reply = step.replyNow ? step.replyNow() : step.reply;
                net::sendAll(s, reply.data(), reply.size());
                if (step.closeAfter || !whole) break;
            }
            // Keep the connection until the client is done with it.
            while (next >= steps_.size() && !stop_.load()) {
                if (net::waitReadable(s, 50) == net::Wait::Ready) {
                    std::uint8_t b[64];
                    if (net::receiveSome(s, b, sizeof b) <= 0) break;
                }
            }
            net::closeSocket(s);
        }
        // Later connections are still accepted (and counted), never answered.
        while (!stop_.load()) {
            if (net::waitReadable(listener_, 50) != net::Wait::Ready) continue;
            std::uint32_t peer = 0;
            const net::Socket s = net::acceptPeer(listener_, &peer);
            if (s != net::kNoSocket) {
                ++accepts_;
                net::closeSocket(s);
            }
        }
    }

    std::vector<Step> steps_;
    net::Socket listener_ = net::kNoSocket;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepts_{0};
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
};

}  // namespace vel::test
