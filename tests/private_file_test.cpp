// Files this system writes (traces, the log, pages, scripts) against names
// another user planted in a shared folder: a link, a FIFO, a file of
// theirs, a second link to a file; and the folder check of VELNORY_TRACE.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "log.h"
#include "private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vel::test {
namespace {

using files::Mode;

// Made once per process and shared by all tests here, so each test uses names of its own or clears
// them first. The process id keeps parallel runs apart, and the closing slash lets callers append
// a bare name.
std::string folder() {
    static const std::string made = [] {
        std::string dir = ::testing::TempDir() + "private_files_" + std::to_string(::getpid());
        ::mkdir(dir.c_str(), 0700);
        return dir + "/";
    }();
    return made;
}

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Serves as user and group id; chown takes the bare number, so no such account has to exist.
constexpr uid_t kOtherUser = 65534;

struct Planted {
    const char* what;
    // Looked for anywhere in the message. An empty text is found in every string, so the folder
    // row asks only for a refusal that names the path.
    const char* reason;  // part of the refusal
    // Plants `name`; a victim's file, if any, is `victim`.
    std::function<void(const std::string& name, const std::string& victim)> plant;
};

const Planted kPlanted[] = {
    {"a link to a file", "symbolic links",
     [](const std::string& name, const std::string& victim) { ASSERT_EQ(0, ::symlink(victim.c_str(), name.c_str())); }},
    {"a dangling link", "symbolic links",
     [](const std::string& name, const std::string& victim) {
         ::unlink(victim.c_str());
         // With the victim gone, an open that followed the link would create it anew, empty.
         ASSERT_EQ(0, ::symlink(victim.c_str(), name.c_str()));
     }},
    {"a FIFO", "not a regular file", [](const std::string& name, const std::string&) { ASSERT_EQ(0, ::mkfifo(name.c_str(), 0666)); }},
    {"a second link to a file", "other links",
     [](const std::string& name, const std::string& victim) { ASSERT_EQ(0, ::link(victim.c_str(), name.c_str())); }},
    {"a folder", "", [](const std::string& name, const std::string&) { ASSERT_EQ(0, ::mkdir(name.c_str(), 0700)); }},
};

// Three modes times five kinds of planted name, each round starting from a fresh victim and a free
// name.
TEST(PrivateFile, ANamePlantedAtItIsRefusedAndWhatItLeadsToIsUntouched) {
    for (const Mode mode : {Mode::Append, Mode::ReadAppend, Mode::Replace}) {
        for (const Planted& p : kPlanted) {
            SCOPED_TRACE(std::string(p.what) + ", mode " + std::to_string(static_cast<int>(mode)));
            // The name may hold a folder from the round before, which unlink does not remove, so
            // both calls are made and the one that does not apply just fails.
            const std::string name = folder() + "planted", victim = folder() + "victim";
            ::unlink(name.c_str());
            ::rmdir(name.c_str());
            // Written before planting, because a second link needs an existing file.
            std::ofstream(victim) << "the victim's\n";
            p.plant(name, victim);
            std::string why;
            // Opening a FIFO only for writing normally waits until a reader comes, and none comes
            // here.
            const auto began = std::chrono::steady_clock::now();
            std::FILE* f = files::openPrivate(name.c_str(), mode, why);  // a FIFO must not stall it
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
            EXPECT_EQ(nullptr, f);
            if (f) std::fclose(f);
            EXPECT_NE(why.find(name), std::string::npos) << why;
            EXPECT_NE(why.find(p.reason), std::string::npos) << why;
            struct stat st {};
            // After the dangling link there should be no victim, and the check is skipped. If the
            // open had created one through the link, its empty content would fail here.
            if (::stat(victim.c_str(), &st) == 0) {
                EXPECT_EQ("the victim's\n", readAll(victim));
            }
            ::unlink(victim.c_str());
        }
    }
}

TEST(PrivateFile, AFileOfAnotherUserIsRefusedUncut) {
    // Root may write to any file whatever its permission bits, so here the refusal has to come
    // from comparing owners.
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    const std::string name = folder() + "theirs";
    std::ofstream(name) << "theirs\n";
    ASSERT_EQ(0, ::chown(name.c_str(), kOtherUser, kOtherUser));
    for (const Mode mode : {Mode::Append, Mode::ReadAppend, Mode::Replace}) {
        std::string why;
        EXPECT_EQ(nullptr, files::openPrivate(name.c_str(), mode, why));
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }
    // Replace was among the modes tried, so intact content shows that nothing is cut before the
    // owner is checked.
    EXPECT_EQ("theirs\n", readAll(name));
    ::unlink(name.c_str());
}

TEST(PrivateFile, NewFilesAreTheOwnersAloneAndNotInheritedByChildren) {
    const std::string name = folder() + "new";
    ::unlink(name.c_str());
    std::string why;
    ASSERT_TRUE(files::writePrivate(name.c_str(), "first, longer\n", why)) << why;
    // The second text is shorter, 7 bytes after 14, so a file overwritten without being cut would
    // still show the tail of the first.
    ASSERT_TRUE(files::writePrivate(name.c_str(), "second\n", why)) << why;  // replaced, not appended
    EXPECT_EQ("second\n", readAll(name));
    struct stat st {};
    ASSERT_EQ(0, ::stat(name.c_str(), &st));
    // An ordinary 0666 under the common umask 022 would give 0644 here, readable by everyone.
    EXPECT_EQ(0600u, st.st_mode & 0777u);

    std::FILE* f = files::openPrivate(name.c_str(), Mode::Append, why);
    ASSERT_NE(nullptr, f) << why;
    // With this flag the descriptor closes when a child process runs another program.
    EXPECT_TRUE(::fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
    // Opening without blocking is a way past a waiting FIFO, but the stream handed out must be an
    // ordinary blocking one.
    EXPECT_FALSE(::fcntl(fileno(f), F_GETFL) & O_NONBLOCK);
    std::fputs("third\n", f);
    std::fclose(f);
    EXPECT_EQ("second\nthird\n", readAll(name));
    ::unlink(name.c_str());
}

TEST(PrivateFile, TheLogRefusesALinkAtItsName) {
    const std::string name = folder() + "planted.log", victim = folder() + "victim.log";
    std::ofstream(victim) << "the victim's\n";
    ::unlink(name.c_str());
    ASSERT_EQ(0, ::symlink(victim.c_str(), name.c_str()));
    log::LogFile logFile;
    EXPECT_FALSE(logFile.open(name.c_str()));
    // The refused log stays closed, so this line must reach neither the link nor the victim behind
    // it.
    logFile.write(log::Level::Info, "typed text");
    EXPECT_EQ("the victim's\n", readAll(victim));
}

TEST(PrivateFolder, OnlyAFolderOfOursThatNoOneElseCanWrite) {
    // Two levels are missing at first, so the parent has to be created as well.
    const std::string made = folder() + "made/deeper";
    std::string why;
    ASSERT_TRUE(files::privateFolder(made.c_str(), why)) << why;
    struct stat st {};
    ASSERT_EQ(0, ::stat(made.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777u);

    // The mode is set by chmod because mkdir's would be reduced by the umask. The sticky bit of
    // 01777 stops others from deleting our files, not from planting names, so it does not make the
    // folder acceptable.
    const std::string open = folder() + "open";
    ::mkdir(open.c_str(), 0700);
    ::chmod(open.c_str(), 01777);  // as /tmp
    EXPECT_FALSE(files::privateFolder(open.c_str(), why));
    EXPECT_NE(why.find("others can write"), std::string::npos) << why;

    const std::string link = folder() + "link";
    ::unlink(link.c_str());
    // The link leads to the folder accepted above, so only the link itself can be the cause of the
    // refusal.
    ASSERT_EQ(0, ::symlink(made.c_str(), link.c_str()));
    EXPECT_FALSE(files::privateFolder(link.c_str(), why));

    if (::geteuid() == 0) {
        // An earlier test uses this name for a file and removes it at its end; a file left here
        // would make mkdir fail. Mode 0700 rules out write access for others as the reason,
        // leaving the owner.
        const std::string theirs = folder() + "theirs";
        ::mkdir(theirs.c_str(), 0700);
        ASSERT_EQ(0, ::chown(theirs.c_str(), kOtherUser, kOtherUser));
        EXPECT_FALSE(files::privateFolder(theirs.c_str(), why));
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace vel::test
