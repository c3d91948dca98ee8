// pelmo-printer-sim: a simulated printer scanner side for trying the client by hand.
#include "PrinterSimulator.h"
#include "SimScript.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace {

using pelmo::printersim::HandshakeMode;
using pelmo::printersim::PrinterSimOptions;

// Goes to standard output for --help and to standard error after a bad argument. The defaults in
// brackets repeat those of PrinterSimOptions and PrinterSimBehaviour, so change them together.
constexpr std::string_view kUsage = R"(usage: pelmo-printer-sim [options]
  --host ADDRESS          loopback address to listen on (127.0.0.1)
  --port N                port, 0 for a free one (7789)
  --token TEXT            verify token the printer expects (any token without it;
                          PELMO_PRINTER_SIM_TOKEN sets it without showing it in the process list)
  --id TEXT               actor id granted to the client (printer-sim-client)
  --refuse TEXT           refuse every handshake with this message
  --silent                never answer handshakes nor pings
  --no-ping-answers       leave the client's pings unanswered
  --handshake-delay MS    answer handshakes after MS milliseconds
  --refuse-connections    close every connection right after accepting it
  --refuse-for MS         refuse connections (nothing listens) for the first MS
                          milliseconds, then listen
  --silent-after MS       after MS milliseconds, answer nothing more on any link, as a
                          printer whose link died without either socket noticing
  --after-handshake STEPS play STEPS on each connection once it is online, e.g.
                          "wait 500; ping 1000; close bye" (steps: wait MS, ping MS,
                          close [REASON], drop, hostile NAME, frame FLAG [BODY],
                          push FILE [sections=SIZE] [as=PATH] [from=K] [drop-after=N]
                          [window=W],
                          pull PATH [sections=SIZE],
                          announce NAME [length=N] [sections=SIZE] [count=K],
                          takeover NAME [length=N] [sections=SIZE];
                          hostile names: garbage, wrong-head, oversized, negative-length,
                          truncated-handshake, truncated-ping, bad-status,
                          truncated-push-info)
                          push sends the printer's FILE whole, or in sections of SIZE
                          bytes, to be saved as PATH (FILE's name by default); from=K
                          resumes after K sections; drop-after=N cuts the connection once
                          N sections were acknowledged; window=W keeps up to W sections
                          (1 to 64) in flight. pull reads PATH from the client,
                          whole or in sections. announce sends K announcements of
                          a file of N bytes (NAME, NAME.1, ...) and leaves them open,
                          as a hostile printer would. takeover pushes NAME, leaves it
                          open after one section, pushes it again whole, then goes on
                          with the first push's handle. Each outcome is printed.
)";

// Text without leading digits, or too large for an int, already makes std::stoi throw; main
// catches that like the exception thrown here.
int ToInt(const std::string& text, int max) {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    // stoi stops at the first character it cannot use: "12x" gives 12 with used at 2 while the
    // size is 3, so it is rejected.
    if (used != text.size() || value < 0 || value > max) {
        throw std::invalid_argument("not a number from 0 to " + std::to_string(max) + ": " + text);
    }
    return value;
}

struct ProgramArguments {
    PrinterSimOptions options;
    std::vector<pelmo::printersim::SimStep> afterHandshake;
    // Zero means listening without a break.
    std::chrono::milliseconds refuseFor{0};
    // Negative means never, because 0 is a valid request to fall silent at once.
    std::chrono::milliseconds silentAfter{-1};
};

// The timed switches, on a thread of their own that ends early when the program stops.
class TimedChanges {
public:
    // The thread copies both durations but keeps a reference to the simulator, which must
    // therefore outlive this object.
    TimedChanges(pelmo::printersim::PrinterSimulator& simulator, const ProgramArguments& arguments)
        : thread_([this, &simulator, refuseFor = arguments.refuseFor, silentAfter = arguments.silentAfter] {
              // Both switches count from this moment: with 2000 and 3000 ms the silence begins at
              // 3000, not at 5000. They run in sequence, so a silence due during the refusal
              // starts once that is over.
              const auto start = std::chrono::steady_clock::now();
              if (refuseFor.count() > 0 && simulator.StopListening()) {
                  if (!WaitUntil(start + refuseFor)) {
                      return;
                  }
                  simulator.ResumeListening();
              }
              if (silentAfter.count() >= 0 && WaitUntil(start + silentAfter)) {
                  // Changes one field of a copy and writes the whole back, so the options from the
                  // command line are kept.
                  auto behaviour = simulator.Behaviour();
                  behaviour.silent = true;
                  simulator.SetBehaviour(behaviour);
              }
          }) {}
    ~TimedChanges() {
        {
            // Set under the lock so that the thread cannot miss it between testing the flag and
            // going to sleep.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        // Joined here because destroying a joinable std::thread ends the program.
        thread_.join();
    }

private:
    // False when the program stops first.
    bool WaitUntil(std::chrono::steady_clock::time_point when) {
        std::unique_lock lock(mutex_);
        // wait_until returns the predicate's last value: true when stopping, false when the time
        // was reached first, hence the negation.
        return !changed_.wait_until(lock, when, [this] { return stopping_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    // Declared last, so the mutex, the condition and the flag exist before the thread starts to
    // use them.
    std::thread thread_;
};

ProgramArguments ParseArguments(int argc, char** argv) {
    ProgramArguments arguments;
    auto& options = arguments.options;
    // Read before the options, so --token overrides it. An empty variable counts as unset.
    if (const char* token = std::getenv("PELMO_PRINTER_SIM_TOKEN"); token && *token) {
        options.behaviour.verifyToken = token;
    }
    auto& behaviour = options.behaviour;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Advances i past the value, so the loop does not take it for an option. Whatever follows
        // is taken: in "--port --id" the port's value is "--id", which ToInt rejects.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument("missing value after " + std::string(name));
            }
            return argv[++i];
        };
        if (name == "--host") {
            options.host = value();
        } else if (name == "--port") {
            // The limit of 65535 makes the cast lossless.
            options.port = static_cast<std::uint16_t>(ToInt(value(), 65535));
        } else if (name == "--token") {
            behaviour.verifyToken = value();
        } else if (name == "--id") {
            behaviour.grantedId = value();
        } else if (name == "--refuse") {
            behaviour.handshakeMode = HandshakeMode::Refuse;
            behaviour.refusalMessage = value();
        } else if (name == "--silent") {
            // Covers handshakes and pings only. It is not the behaviour's silent flag, which
            // --silent-after sets and which stops every answer.
            behaviour.handshakeMode = HandshakeMode::Silent;
            behaviour.answerPings = false;
        } else if (name == "--no-ping-answers") {
            behaviour.answerPings = false;
        } else if (name == "--handshake-delay") {
            // At most one hour.
            behaviour.handshakeDelay = std::chrono::milliseconds(ToInt(value(), 3'600'000));
        } else if (name == "--refuse-connections") {
            behaviour.acceptConnections = false;
        } else if (name == "--refuse-for") {
            arguments.refuseFor = std::chrono::milliseconds(ToInt(value(), 3'600'000));
        } else if (name == "--silent-after") {
            arguments.silentAfter = std::chrono::milliseconds(ToInt(value(), 3'600'000));
        } else if (name == "--after-handshake") {
            arguments.afterHandshake = pelmo::printersim::SimScript::Parse(value());
        } else {
            throw std::invalid_argument("unknown option " + std::string(name));
        }
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    // Looked for before parsing, so help is shown even next to an invalid option.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    ProgramArguments arguments;
    try {
        arguments = ParseArguments(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "pelmo-printer-sim: " << error.what() << "\n" << kUsage;
        // 2 stands for wrong arguments, 1 further down for a printer that could not listen.
        return 2;
    }
    auto& options = arguments.options;
    options.recordFrames = false;
    // Shared with the log function, so the mutex lives as long as any copy of it. Lines come from
    // the main thread as well as from the I/O thread.
    auto printMutex = std::make_shared<std::mutex>();
    options.log = [printMutex](const std::string& line) {
        std::lock_guard lock(*printMutex);
        std::cout << line << std::endl;
    };

    // Blocked before the I/O thread starts, so the signals reach only sigwait below.
    sigset_t signals;
    // New threads inherit the mask, so this also has to come before TimedChanges starts its
    // thread.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    pelmo::printersim::PrinterSimulator simulator(std::move(options));
    // Set before Start(), so that even the first connection plays the steps.
    simulator.SetAfterHandshake(std::move(arguments.afterHandshake));
    if (!simulator.Start()) {
        std::cerr << "pelmo-printer-sim: " << simulator.LastError() << "\n";
        return 1;
    }
    int received = 0;
    {
        // The scope ends the timed thread before Stop() is called, so no timed switch runs during
        // the shutdown.
        TimedChanges changes(simulator, arguments);
        // The main thread sleeps here until one of the two signals arrives.
        sigwait(&signals, &received);
    }
    simulator.Stop();
    return 0;
}
