/*
 * Runs the rolling log sink and the logger configuration against real files in a temporary folder,
 * then checks the names, contents and permission bits left on disk. The fixture fixes the time
 * zone and keeps each test's files apart. Messages carry explicit times in most tests, so the file
 * names and timestamps can be predicted. A forked child holds a file lock where a test needs a
 * second process, and a scope object changes the umask where permissions matter. The last two
 * tests go through the process-wide default logger, which they put back when they finish.
 */
#include "app/Services/LogFiles/LoggingTestSupport.h"

#include "Services/LogFiles/LoggingConfiguration.h"
#include "Services/LogFiles/RollingFileSink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Pelmo::Services::LoggingConfiguration;
using Pelmo::Services::RollingFileOptions;
using Pelmo::Services::RollingFileSink;

namespace {

class RollingFileSinkTest : public ::testing::Test {
protected:
    // The default limit is far above what these tests write, so a file rolls by size just in the
    // tests that pass a small limit.
    RollingFileOptions options(std::uint64_t sizeLimit = 10'000'000) const {
        RollingFileOptions result;
        result.directory = directory();
        result.sizeLimitBytes = sizeLimit;
        return result;
    }
    // The "logs" folder does not exist at the start of a test. Either touch() creates it or the
    // sink has to.
    std::filesystem::path directory() const {
        return std::filesystem::path(temp_.path().toStdString()) / "logs";
    }
    std::string file(const std::string& name) const { return readFile(directory() / name); }
    // Leaves an empty file, which is below any size limit and so still open to appending. The
    // ASSERT returns from this helper alone: the calling test carries on after a failure.
    void touch(const std::string& name) const {
        std::filesystem::create_directories(directory());
        QFile f(QString::fromStdString((directory() / name).string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // In force before the test body builds a sink, so a UTC time from utcTime() falls on the same
    // local date and prints as "+00:00".
    TimeZoneScope zone_{"UTC0"};
    QTemporaryDir temp_;
};

// Sets the process's file-creation mask while it lives.
class UmaskScope {
public:
    // umask() returns the mask it replaces, so one call both sets the new value and yields the one
    // to restore.
    explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
    ~UmaskScope() { ::umask(saved_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t saved_;
};

// The permission bits in octal, as ls and chmod write them ("600"); empty when missing.
std::string modeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    char octal[8];
    // The mask drops the file-type bits and leaves at most four octal digits, such as "7777",
    // which fit in the buffer with their terminator.
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(status.st_mode & 07777));
    return octal;
}

// A file lock taken by another process, as a second instance of the program would.
class LockingChild {
public:
    // Returns once the child has reported, so locked() is final when construction ends. If a pipe
    // cannot be made or the fork fails, it stays false, which is why the tests assert it first.
    explicit LockingChild(const std::filesystem::path& path) {
        int ready[2];
        // Two pipes, one for each direction: ready carries the child's answer to the parent, and
        // release_ tells the child when to let go.
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(release_[1]); // else the parent's close never reaches this read as an end
            ::close(ready[0]);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            // The lock belongs to the file opened here and lasts until the child exits. LOCK_NB
            // makes a lock held elsewhere a reported failure instead of a hang.
            const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            const char state = locked ? 1 : 0;
            [[maybe_unused]] auto w = ::write(ready[1], &state, 1);
            char byte;
            // Blocks while the parent keeps its write end open. The destructor closes that end and
            // the read returns. The child must then leave by _exit, or it would return into the
            // test body and run it a second time.
            [[maybe_unused]] auto r = ::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        ::close(release_[0]);
        release_[0] = -1;
        char state = 0;
        locked_ = ::read(ready[0], &state, 1) == 1 && state == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // Closing the pipe wakes the child, and waiting for it means the lock is gone when the
    // destructor returns, so later code in the test can take the file.
    ~LockingChild() {
        if (pid_ > 0) {
            ::close(release_[1]);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool locked() const { return locked_; }

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool locked_ = false;
};

} // namespace

TEST_F(RollingFileSinkTest, WritesOneFilePerLocalDateWithoutBuffering) {
    RollingFileSink sink(options());
    sink.log(logMessage(utcTime(2025, 1, 2, 3, 4, 5, 678), "first"));
    // Read back while the sink is still open and unflushed: nothing may wait in a buffer.
    EXPECT_EQ(file("app-20250102.log"), "2025-01-02 03:04:05.678 +00:00 [INF] first\n");

    sink.log(logMessage(utcTime(2025, 1, 2, 23, 59, 59, 999), "second", spdlog::level::debug));
    // One millisecond after the previous message, but on the next date. The file is chosen by the
    // message's own time, not by the clock at the moment of writing.
    sink.log(logMessage(utcTime(2025, 1, 3, 0, 0, 0, 0), "next day", spdlog::level::err));

    EXPECT_EQ(file("app-20250102.log"), "2025-01-02 03:04:05.678 +00:00 [INF] first\n"
                                        "2025-01-02 23:59:59.999 +00:00 [DBG] second\n");
    EXPECT_EQ(file("app-20250103.log"), "2025-01-03 00:00:00.000 +00:00 [ERR] next day\n");
    EXPECT_EQ(sink.currentFile(), directory() / "app-20250103.log");
}

TEST_F(RollingFileSinkTest, BeginsTheNextNumberedFileOnceTheSizeLimitIsReached) {
    // Each line is 44 bytes; a file is full from 100 bytes on, so it takes three lines.
    RollingFileSink sink(options(100));
    // The size after each line runs 44, 88, 132. The third line still goes in because 88 is below
    // 100, and the fourth finds 132 and opens the next file. Seven lines therefore split as 3, 3
    // and 1.
    for (int i = 0; i < 7; ++i)
        sink.log(logMessage(utcTime(2025, 1, 2), "line " + std::to_string(i)));

    const std::string line0 = "2025-01-02 12:00:00.000 +00:00 [INF] line 0\n";
    ASSERT_EQ(line0.size(), 44u);
    EXPECT_EQ(fileNames(directory()),
              (std::set<std::string>{"app-20250102.log", "app-20250102_001.log", "app-20250102_002.log"}));
    EXPECT_EQ(file("app-20250102.log").size(), 3 * 44u);
    EXPECT_EQ(file("app-20250102_001.log").size(), 3 * 44u);
    EXPECT_EQ(file("app-20250102_002.log"), "2025-01-02 12:00:00.000 +00:00 [INF] line 6\n");
}

TEST_F(RollingFileSinkTest, GoesOnInTheDaysLatestFileAndSkipsFullOnes) {
    {
        // The inner scope destroys this sink before the next one starts, as a restart would. Its
        // lines are 39 bytes, so three of them (117 bytes) fill the first file and the fourth
        // starts _001.
        RollingFileSink earlier(options(100));
        for (int i = 0; i < 4; ++i)
            earlier.log(logMessage(utcTime(2025, 1, 2), "e"));
    }
    // Finds the first file full at 117 bytes and _001 at 39, so it appends there instead of
    // starting _002.
    RollingFileSink later(options(100));
    later.log(logMessage(utcTime(2025, 1, 2), "later"));
    EXPECT_EQ(later.currentFile(), directory() / "app-20250102_001.log");
    EXPECT_EQ(fileNames(directory()), (std::set<std::string>{"app-20250102.log", "app-20250102_001.log"}));

    // With a limit of 10 bytes both existing files count as full, so the sink has to go past them
    // to the first unused number.
    RollingFileSink full(options(10));
    full.log(logMessage(utcTime(2025, 1, 2), "full"));
    EXPECT_EQ(full.currentFile(), directory() / "app-20250102_002.log");
}

// Nine of the touched names have the sink's form and today's file makes ten, so the three oldest
// go: 20241230, 20241231 and 20241231_001. The names "other.log" and "app-2025.log" do not have
// that form, so they are neither counted nor deleted.
TEST_F(RollingFileSinkTest, KeepsOnlyTheSevenNewestFiles) {
    for (const char* name :
         {"app-20241230.log", "app-20241231.log", "app-20241231_001.log", "app-20250101.log",
          "app-20250101_001.log", "app-20250101_002.log", "app-20250101_1000.log", "app-20250101_999.log",
          "app-20250102.log", "other.log", "app-2025.log"})
        touch(name);

    RollingFileSink sink(options());
    sink.log(logMessage(utcTime(2025, 1, 3), "today"));

    EXPECT_EQ(fileNames(directory()),
              (std::set<std::string>{"app-20250101.log", "app-20250101_001.log", "app-20250101_002.log",
                                     "app-20250101_999.log", "app-20250101_1000.log", "app-20250102.log",
                                     "app-20250103.log", "other.log", "app-2025.log"}));
}

TEST_F(RollingFileSinkTest, NeverDeletesAFileAnotherProcessStillWrites) {
    for (const char* name : {"app-20250101.log", "app-20250102.log", "app-20250103.log"})
        touch(name);
    // Locks the oldest file, the first candidate for deletion.
    LockingChild writer(directory() / "app-20250101.log");
    ASSERT_TRUE(writer.locked());

    RollingFileOptions keepTwo = options();
    // Today's file makes four. Keeping two would leave 0103 and 0104, so 0101 and 0102 are both
    // due to go. The locked 0101 survives, and three files remain although the limit is two.
    keepTwo.retainedFileCount = 2;
    RollingFileSink sink(keepTwo);
    sink.log(logMessage(utcTime(2025, 1, 4), "today"));

    EXPECT_EQ(fileNames(directory()),
              (std::set<std::string>{"app-20250101.log", "app-20250103.log", "app-20250104.log"}));
}

TEST_F(RollingFileSinkTest, AFileHeldByAnotherProcessOrSinkIsLeftToItsWriter) {
    touch("app-20250102.log");
    {
        // The locked file is empty, so its size gives no reason to leave it. The lock alone must
        // send the sink on to _001.
        LockingChild otherProcess(directory() / "app-20250102.log");
        ASSERT_TRUE(otherProcess.locked());
        RollingFileSink sink(options());
        sink.log(logMessage(utcTime(2025, 1, 2), "mine"));
        EXPECT_EQ(sink.currentFile(), directory() / "app-20250102_001.log");
        EXPECT_EQ(file("app-20250102.log"), "");
    }

    RollingFileSink first(options());
    // Two sinks in one process must keep apart as two processes do. The first to log holds the
    // plain name and the second gets _001. The later "first again" shows that the first sink keeps
    // its own file.
    RollingFileSink second(options());
    first.log(logMessage(utcTime(2025, 1, 3), "first"));
    second.log(logMessage(utcTime(2025, 1, 3), "second"));
    first.log(logMessage(utcTime(2025, 1, 3), "first again"));
    EXPECT_EQ(file("app-20250103.log"), "2025-01-03 12:00:00.000 +00:00 [INF] first\n"
                                        "2025-01-03 12:00:00.000 +00:00 [INF] first again\n");
    EXPECT_EQ(file("app-20250103_001.log"), "2025-01-03 12:00:00.000 +00:00 [INF] second\n");
}

TEST_F(RollingFileSinkTest, CreatesPrivateFoldersAndFilesWhateverTheUmask) {
    // Has to come before the sink, since the mask acts at the moment a folder or file is created.
    UmaskScope permissive(0); // would leave the folders 0777 and the files 0666
    RollingFileOptions nested = options(100);
    // None of the three levels exists yet, so the sink creates them all, and the loop below checks
    // the parents as well as the last folder.
    nested.directory = directory() / "state" / "TirsaPelmo";
    RollingFileSink sink(nested);
    for (int i = 0; i < 4; ++i) // three lines fill a file: the fourth begins a new one
        sink.log(logMessage(utcTime(2025, 1, 2), "line " + std::to_string(i)));

    for (const auto& folder : {directory(), directory() / "state", nested.directory})
        EXPECT_EQ(modeOf(folder), "700") << folder;
    const auto names = fileNames(nested.directory);
    ASSERT_EQ(names.size(), 2u);
    for (const auto& name : names)
        EXPECT_EQ(modeOf(nested.directory / name), "600") << name;
}

TEST_F(RollingFileSinkTest, TightensAnExistingFolderAndFileOnlyWhenTheyAreThisUsers) {
    namespace fs = std::filesystem;
    // The second case needs files owned by someone else, which takes root to set up. An ordinary
    // user runs the first case alone.
    const struct {
        const char* owner;
        bool ours;
    } cases[] = {{"this user", true}, {"another user", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        if (!c.ours && ::geteuid() != 0) {
            std::cout << "only root can give a folder to another user: that case is not run\n";
            continue;
        }
        // Starts each case from nothing, since the previous one leaves a folder with changed modes
        // and possibly another owner.
        fs::remove_all(directory());
        touch("app-20250102.log");
        // Sets the modes explicitly, because those that touch() leaves depend on the umask of
        // whoever runs the tests.
        fs::permissions(directory(), fs::perms(0755));
        fs::permissions(directory() / "app-20250102.log", fs::perms(0644));
        if (!c.ours) {
            constexpr uid_t nobody = 65534;
            ASSERT_EQ(::chown(directory().c_str(), nobody, nobody), 0);
            ASSERT_EQ(::chown((directory() / "app-20250102.log").c_str(), nobody, nobody), 0);
        }

        RollingFileSink sink(options());
        sink.log(logMessage(utcTime(2025, 1, 2), "mine"));
        // The sink writes to the existing file in both cases. Someone else's ownership stops the
        // change of mode, not the logging.
        ASSERT_EQ(sink.currentFile(), directory() / "app-20250102.log");
        EXPECT_EQ(modeOf(directory()), c.ours ? "700" : "755");
        EXPECT_EQ(modeOf(directory() / "app-20250102.log"), c.ours ? "600" : "644");
    }
}

// The second configuration must not be pushed on to _001 by the first one's hold on the file, even
// though the first logger is still alive in "before".
TEST_F(RollingFileSinkTest, ReconfiguringInTheSameProcessGoesOnInTheSameFile) {
    DefaultLoggerScope restore;
    auto before = LoggingConfiguration::ConfigureLogger(options());
    // Logs with a given time, which the spdlog::info() shortcuts do not accept, so that the file's
    // date is known.
    spdlog::default_logger_raw()->log(utcTime(2025, 1, 2), {}, spdlog::level::info, "from Main");
    spdlog::default_logger_raw()->log(utcTime(2025, 1, 2), {}, spdlog::level::trace, "below the minimum");

    auto after = LoggingConfiguration::ConfigureLogger(options());
    EXPECT_EQ(spdlog::default_logger(), after);
    spdlog::default_logger_raw()->log(utcTime(2025, 1, 2), {}, spdlog::level::info, "from App");
    // A component that kept the first logger still reaches the file.
    before->log(utcTime(2025, 1, 2), {}, spdlog::level::warn, "kept the old logger");

    EXPECT_EQ(fileNames(directory()), (std::set<std::string>{"app-20250102.log"}));
    EXPECT_EQ(file("app-20250102.log"), "2025-01-02 12:00:00.000 +00:00 [INF] from Main\n"
                                        "2025-01-02 12:00:00.000 +00:00 [INF] from App\n"
                                        "2025-01-02 12:00:00.000 +00:00 [WRN] kept the old logger\n");
}

TEST(LoggingConfigurationTest, LogsIntoTheStateFolderOfTheEnvironment) {
    QTemporaryDir state;
    // Declared after the temporary folder and so destroyed before it: the test's logger is no
    // longer the default when the folder is removed.
    DefaultLoggerScope restore;
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // Must be set before the directory is asked for, since the expected path is built from it.
    qputenv("XDG_STATE_HOME", state.path().toUtf8());

    EXPECT_EQ(LoggingConfiguration::GetLogDirectory(), state.path() + "/TirsaPelmo");
    UmaskScope permissive(0);
    auto logger = LoggingConfiguration::ConfigureLogger();
    EXPECT_TRUE(std::filesystem::is_directory(state.path().toStdString() + "/TirsaPelmo"));
    EXPECT_EQ(modeOf(state.path().toStdString() + "/TirsaPelmo"), "700");
    EXPECT_EQ(logger->level(), spdlog::level::debug);
    // This message takes the real clock, so neither the file name nor the timestamp is known. The
    // test therefore reads the single file it finds and compares just the end of the line.
    spdlog::info("hello");
    const auto names = fileNames(state.path().toStdString() + "/TirsaPelmo");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(
        readFile(state.path().toStdString() + "/TirsaPelmo/" + *names.begin()).ends_with(" [INF] hello\n"));
    EXPECT_EQ(modeOf(state.path().toStdString() + "/TirsaPelmo/" + *names.begin()), "600");

    qputenv("XDG_STATE_HOME", saved);
}
