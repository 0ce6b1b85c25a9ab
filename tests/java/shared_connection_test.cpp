// One process that uses both client interfaces: the exported C functions and
// the natives of qorin.outsideinterface.VelTerm. This program links velnoryc
// for the C functions and starts a JVM of its own, whose VelTerm loads the
// same velnoryc; a fake server counts the connections. Every call from
// either side must go over the one process-wide connection, and a reset
// from either side must drop it for both.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net.h"
#include "velnoryc.h"
#include "wire.h"

namespace {

using namespace vel;

// Answers every canInput with true; counts connections and the requests on
// each. Serves one connection at a time, as the request processor does.
class FakeServer {
public:
    FakeServer() {
        std::uint32_t address = 0;
        if (net::localAddress(&address)) listener_ = net::listenOn(address, 0);
        port_ = listener_ == net::kNoSocket ? 0 : net::boundPort(listener_);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeServer() {
        done_ = true;
        thread_.join();
        net::closeSocket(listener_);
    }

    int port() const { return port_; }

    // Requests per accepted connection, in the order of the connections.
    std::vector<int> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!done_) {
            if (net::waitReadable(listener_, 50) != net::Wait::Ready) continue;
            std::uint32_t peer = 0;
            const net::Socket c = net::acceptPeer(listener_, &peer);
            if (c == net::kNoSocket) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(0);
            }
            std::uint8_t code[4];
            while (!done_) {
                const net::Wait w = net::waitReadable(c, 50);
                if (w == net::Wait::TimedOut) continue;
                if (w != net::Wait::Ready || !net::receiveAll(c, code, sizeof code)) break;
                if (wire::getInt(code) != static_cast<std::int32_t>(CommandCode::canInput)) break;
                {
                    // Counted before the reply, so the client sees the count once answered.
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++requests_.back();
                }
                const std::uint8_t yes = 1;
                net::sendAll(c, &yes, 1);
            }
            net::closeSocket(c);
        }
    }

    net::Socket listener_ = net::kNoSocket;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<int> requests_;
    std::thread thread_;
};

// The JVM of this process, with VelTerm on its class path.
class Jvm {
public:
    static Jvm& get() {
        static Jvm jvm;
        return jvm;
    }

    JNIEnv* env = nullptr;
    jclass velTerm = nullptr;
    std::string error;

    bool isInputEnabled() {
        const bool result = env->CallStaticBooleanMethod(velTerm, isInputEnabled_) == JNI_TRUE;
        checked();
        return result;
    }
    void reset() {
        env->CallStaticVoidMethod(velTerm, reset_);
        checked();
    }
    void resetport(int port) {
        env->CallStaticVoidMethod(velTerm, resetport_, port);
        checked();
    }

private:
    Jvm() {
        std::string classPath = "-Djava.class.path=" VELNORYC_JAR;
        std::string libraryPath = "-Djava.library.path=" VELNORY_LIB_DIR;
        JavaVMOption options[] = {{classPath.data(), nullptr},
                                  {libraryPath.data(), nullptr},
                                  {const_cast<char*>("-Xcheck:jni"), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = sizeof options / sizeof options[0];
        args.options = options;
        JavaVM* vm = nullptr;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
            error = "JNI_CreateJavaVM failed";
            env = nullptr;
            return;
        }
        velTerm = env->FindClass("qorin/outsideinterface/VelTerm");  // loads velnoryc
        if (!velTerm) {
            env->ExceptionDescribe();
            error = "VelTerm did not load";
            return;
        }
        isInputEnabled_ = env->GetStaticMethodID(velTerm, "isInputEnabled", "()Z");
        checked();
        reset_ = env->GetStaticMethodID(velTerm, "reset", "()V");
        checked();
        resetport_ = env->GetStaticMethodID(velTerm, "resetport", "(I)V");
        checked();
    }

    void checked() {
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            ADD_FAILURE() << "a Java exception";
        }
    }

    jmethodID isInputEnabled_ = nullptr;
    jmethodID reset_ = nullptr;
    jmethodID resetport_ = nullptr;
};

TEST(SharedConnection, CAndJavaCallsShareOneConnectionAndOneReset) {
    Jvm& jvm = Jvm::get();
    ASSERT_TRUE(jvm.error.empty()) << jvm.error;
    FakeServer server;
    ASSERT_NE(server.port(), 0);

    resetport(server.port());        // C sets the port...
    EXPECT_TRUE(jvm.isInputEnabled());  // ...Java connects to it
    EXPECT_EQ(IsInput(), 1);         // and C uses that connection
    EXPECT_TRUE(jvm.isInputEnabled());
    EXPECT_EQ(server.requests(), std::vector<int>({3}));

    jvm.reset();                     // a reset from Java...
    EXPECT_EQ(IsInput(), 1);         // ...makes C connect afresh
    EXPECT_TRUE(jvm.isInputEnabled());
    EXPECT_EQ(server.requests(), std::vector<int>({3, 2}));

    reset();                         // and one from C...
    EXPECT_TRUE(jvm.isInputEnabled());  // ...makes Java connect afresh
    EXPECT_EQ(IsInput(), 1);
    EXPECT_EQ(server.requests(), std::vector<int>({3, 2, 2}));

    FakeServer other;
    jvm.resetport(other.port());     // a port set from Java counts for C
    EXPECT_EQ(IsInput(), 1);
    EXPECT_EQ(other.requests(), std::vector<int>({1}));
    EXPECT_EQ(server.requests(), std::vector<int>({3, 2, 2}));
    reset();
}

}  // namespace
