// korvane_update_check: checks update feeds for people who debug them.
//   korvane_update_check json FILE
//   korvane_update_check verify --keys FILE --origin URL --app-id ID --installed X.Y.Z
//                               --arch ARCH --now ISO [--state DIR] FEED
// Exit 0: accepted ("ok", or the accepted release ids one per line);
// 1: refused, with the reason; 2: wrong usage.

#include "app/update/strict_json.h"
#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "app/data/iso_time.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// Checks a file from the command line and reports the verdict through its output and exit code.
// main picks the command and turns exceptions into codes, so the commands just throw when
// something is wrong. json tests the text alone, while verify builds an update repository around
// the given options and asks it about the feed. That work is asynchronous, so run drives the event
// loop until it ends.
constexpr const char* usage =
    "usage: korvane_update_check json FILE\n"
    "       korvane_update_check verify --keys FILE --origin URL --app-id ID --installed X.Y.Z --arch ARCH\n"
    "                                   --now ISO [--state DIR] FEED\n";

// A type of its own lets main tell a wrong command line, exit 2, from a refused file, exit 1.
struct UsageError final : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes exact; on Windows, text mode would alter line endings before the
    // check.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream out;
    // An empty file gives an empty string here, not an error.
    out << in.rdbuf();
    return out.str();
}

void requireUtf8(const std::string& bytes) {
    if (!isValidUtf8(bytes)) {
        throw std::runtime_error("the file is not valid UTF-8");
    }
}

// Runs the event loop until the task ends; its result or its failure.
template <typename T>
T run(QCoro::Task<T> task) {
    // Optional, so that T needs no default constructor.
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    // The lambda captures by reference and is kept in a variable, as its coroutine uses those
    // captures after each suspension.
    auto settle = [&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    // The task starts at once and may finish without suspending; done is then already true and the
    // loop is skipped.
    auto settling = settle();
    while (!done) {
        // Sleeps until an event arrives, so waiting does not spin.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*value);
}

int json(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        throw UsageError("json takes one FILE");
    }
    const std::string bytes = readFile(args[0]);
    requireUtf8(bytes);
    (void)strictJson(bytes);
    std::cout << "ok\n";
    return 0;
}

int verify(const std::vector<std::string>& args) {
    // An empty --state stands for a temporary folder, which is why it is absent from the required
    // options below.
    std::map<std::string, std::string> options{{"--state", ""}};
    std::optional<std::string> feed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.starts_with("--")) {
            static const char* const known[] = {"--keys", "--origin", "--app-id", "--installed",
                                                "--arch", "--now",    "--state"};
            // An option in last place has no value to take, so it is refused like an unknown one.
            if (std::find(std::begin(known), std::end(known), arg) == std::end(known) || i + 1 >= args.size()) {
                throw UsageError("unknown or incomplete option " + arg);
            }
            // Steps over the value as well: in "--now T feed.json", T is stored and the loop goes
            // on at feed.json. A repeated option keeps its last value.
            options[arg] = args[++i];
        } else if (!feed) {
            feed = arg;
        } else {
            throw UsageError("verify takes one FEED");
        }
    }
    for (const char* required : {"--keys", "--origin", "--app-id", "--installed", "--arch", "--now"}) {
        if (!options.count(required)) {
            throw UsageError(std::string("verify needs ") + required);
        }
    }
    if (!feed) {
        throw UsageError("verify needs a FEED");
    }
    // The given time also becomes the repository's clock below, so a feed can be judged as of any
    // moment.
    const auto now = parseIsoTime(QString::fromStdString(options["--now"]));
    if (!now) {
        throw UsageError("--now is not an ISO-8601 time");
    }

    const UpdateConfig config(UpdateConfig::keysFromJson(readFile(options["--keys"])),
                              QString::fromStdString(options["--origin"]));
    const InstalledIdentity identity{options["--app-id"], "windows", options["--arch"], options["--installed"], 0};
    // The high-water record lives in DIR between runs; without one, in a
    // folder that goes with this run.
    std::filesystem::path state;
    std::optional<std::filesystem::path> scratch;
    if (options["--state"].empty()) {
        // The process id keeps runs at the same time in separate folders.
        scratch = std::filesystem::temp_directory_path() /
                  ("korvane-update-check-" + std::to_string(QCoreApplication::applicationPid()));
        state = *scratch;
    } else {
        state = options["--state"];
    }
    std::filesystem::create_directories(state);
    // Declared before the store and repository, so it is destroyed after them, also when an
    // exception leaves verify. The error code overload keeps the destructor from throwing. A
    // folder given with --state stays, as scratch is then empty.
    struct Remove {
        const std::optional<std::filesystem::path>& folder;
        ~Remove() {
            std::error_code ignored;
            if (folder) {
                std::filesystem::remove_all(*folder, ignored);
            }
        }
    } const remove{scratch};

    auto store = run(UpdateStore::open(state / "preferences.json"));
    UpdateRepository repository(
        config, identity, *store, [] { return QStringLiteral("DIRECT"); },
        UpdateHttpOptions{{}, {}, [at = *now] { return at; }});
    const std::string envelope = readFile(*feed);
    // A refusal arrives as an exception, so no ids are printed unless the whole feed is accepted.
    const VerifiedFeed verified = run(repository.verify(envelope));
    for (const Release& release : verified.releases) {
        std::cout << release.id() << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before run processes events.
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) {
            throw UsageError("no command");
        }
        const std::string command = args.front();
        args.erase(args.begin());
        if (command == "json") {
            return json(args);
        }
        if (command == "verify") {
            return verify(args);
        }
        // UsageError derives from runtime_error, so its handler has to come before the general
        // one. Usage errors go to the error stream, refusals to standard output, where the verdict
        // is expected.
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        std::cerr << "korvane_update_check: " << e.what() << '\n' << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cout << e.what() << '\n';
        return 1;
    } catch (...) {
        std::cout << "unknown failure\n";
        return 1;
    }
}
