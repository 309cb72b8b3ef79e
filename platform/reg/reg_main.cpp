// Stand-in for the Windows reg command over this platform's registry file:
// "query", "add" and "delete" of single values under HKEY_CURRENT_USER, with
// the real command's output layout, messages and exit codes.
// A test's fault control: with KORVANE_TEST_REG_HOLD naming a folder, a
// command whose "<operation>-<value>.hold" file is there (say
// "delete-ProxyOverride.hold") first writes "<operation>-<value>.held" and then
// waits until the hold file is gone, so a test can act while Korvane is inside
// that very step.

#include "platform/registry.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

using korvane::platform::RegistryFile;
using korvane::platform::RegistryType;
using korvane::platform::RegistryValue;

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr std::string_view notFound = "ERROR: The system was unable to find the specified registry key or value.";
constexpr std::string_view success = "The operation completed successfully.";

// Fails the command with reg's message layout and exit code.
struct Failure {
    // Has no final line ending, since main adds it when printing, but may hold a line break
    // inside.
    std::string message;
};

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 text pass through
// whole.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

// Returns the failure for the caller to throw. Operation "ADD" ends the message with "REG ADD /?",
// an empty operation with "REG /?".
Failure invalidSyntax(std::string_view operation, std::string_view detail = {}) {
    std::string message = "ERROR: Invalid syntax.";
    if (!detail.empty()) {
        message += " ";
        message += detail;
    }
    message += crlf;
    message += "Type \"REG " + (operation.empty() ? std::string() : upper(operation) + " ") + "/?\" for usage.";
    return {message};
}

// After parse, operation is in capitals and value is set, which the code that dereferences value
// relies on. Unset differs from empty, so a repeated switch is noticed even when its first value
// was "".
struct Arguments {
    std::string operation;
    std::string keyName;
    std::optional<std::string> value;
    std::optional<std::string> type;
    std::optional<std::string> data;
    bool force = false;
};

// "/V" and "-v" both match "v", while "/ve" does not. The size test must come first: it keeps
// argument[0] away from an empty argument.
bool isSwitch(std::string_view argument, std::string_view name) {
    return argument.size() == name.size() + 1 && (argument[0] == '/' || argument[0] == '-') &&
           upper(argument.substr(1)) == upper(name);
}

Arguments parse(const std::vector<std::string>& args) {
    if (args.empty()) {
        throw invalidSyntax("");
    }
    Arguments parsed;
    parsed.operation = upper(args[0]);
    if (parsed.operation != "QUERY" && parsed.operation != "ADD" && parsed.operation != "DELETE") {
        throw Failure{"ERROR: This stand-in of reg knows only QUERY, ADD and DELETE."};
    }
    if (args.size() < 2) {
        throw invalidSyntax(parsed.operation);
    }
    parsed.keyName = args[1];
    const bool adding = parsed.operation == "ADD";
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument whatever it looks like and moves i past it, so "/d /f" stores
        // "/f" as data and does not set force. A repeated switch, or one with nothing after it, is
        // a syntax error.
        const auto takeValue = [&](std::optional<std::string>& slot) {
            if (slot || i + 1 >= args.size()) {
                throw invalidSyntax(parsed.operation);
            }
            slot = args[++i];
        };
        if (isSwitch(arg, "v")) {
            takeValue(parsed.value);
        } else if (adding && isSwitch(arg, "t")) {
            // /t and /d are known to ADD alone; with QUERY or DELETE they fall through to the
            // syntax error.
            takeValue(parsed.type);
        } else if (adding && isSwitch(arg, "d")) {
            takeValue(parsed.data);
        } else if (parsed.operation != "QUERY" && isSwitch(arg, "f")) {
            if (parsed.force) {
                throw invalidSyntax(parsed.operation);
            }
            parsed.force = true;
        } else if (isSwitch(arg, "ve") || isSwitch(arg, "va") || isSwitch(arg, "s") || isSwitch(arg, "reg:32") ||
                   isSwitch(arg, "reg:64")) {
            // The real command has these switches, so they get a message about this program's
            // limits and not a syntax error.
            throw Failure{"ERROR: This stand-in of reg supports single named values only (/v)."};
        } else {
            throw invalidSyntax(parsed.operation);
        }
    }
    if (!parsed.value) {
        throw Failure{"ERROR: This stand-in of reg supports single named values only (/v)."};
    }
    return parsed;
}

// The part below the root, which must be the current user's hive.
std::string subkeyOf(const Arguments& args) {
    const std::string& name = args.keyName;
    const auto slash = name.find('\\');
    // Without a backslash, slash is npos and substr takes the whole name, so "HKCU" alone is the
    // root with an empty subkey.
    const std::string root = upper(name.substr(0, slash));
    std::string subkey = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    // "HKCU\Software\" must name the same key as "HKCU\Software".
    while (!subkey.empty() && subkey.back() == '\\') {
        subkey.pop_back();
    }
    if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
        return subkey;
    }
    static constexpr std::string_view otherRoots[] = {"HKLM", "HKEY_LOCAL_MACHINE", "HKCR", "HKEY_CLASSES_ROOT",
                                                      "HKU",  "HKEY_USERS",         "HKCC", "HKEY_CURRENT_CONFIG"};
    for (const auto other : otherRoots) {
        if (root == other) {
            throw Failure{"ERROR: This stand-in of reg holds HKEY_CURRENT_USER only."};
        }
    }
    std::string message = "ERROR: Invalid key name.";
    message += crlf;
    message += "Type \"REG " + args.operation + " /?\" for usage.";
    throw Failure{message};
}

// Reads decimal, or hex after "0x", and gives none for bad text or a number above max. "0x1F" is
// 31 and "010" is 10, as the base is set here and not guessed from a leading zero.
std::optional<std::uint64_t> parseNumber(const std::string& text, std::uint64_t max) {
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return std::nullopt;
    }
    // A bare "0x" is too short to count as hex; read as decimal it stops at the x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Looks again behind the prefix because strtoull takes a minus sign and wraps: "0x-1" would
    // become the largest 64-bit number.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+' || digits[0] == ' ') {
        return std::nullopt;
    }
    // strtoull sets errno on overflow but does not clear it, so an older error would look like
    // one.
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || number > max) {
        return std::nullopt;
    }
    return number;
}

// Without /t the type is REG_SZ; without /d the data is empty text, or 0 for the number types. A
// DWORD of 4294967296 is one too large and fails.
RegistryValue valueToAdd(const Arguments& args) {
    const std::string typeName = args.type.value_or("REG_SZ");
    const auto type = korvane::platform::registryTypeFromName(typeName);
    if (!type) {
        throw Failure{"ERROR: This stand-in of reg holds REG_SZ, REG_EXPAND_SZ, REG_DWORD and REG_QWORD only."};
    }
    RegistryValue value;
    value.type = *type;
    const std::string data = args.data.value_or("");
    if (*type == RegistryType::dword || *type == RegistryType::qword) {
        const auto number =
            parseNumber(data.empty() ? "0" : data, *type == RegistryType::dword ? 0xffffffffULL : ~0ULL);
        if (!number) {
            throw invalidSyntax("ADD", "Specify valid numeric value for '/d'.");
        }
        value.number = *number;
    } else {
        value.text = data;
    }
    return value;
}

// reg's confirmation prompt when /f is absent.
bool confirmed(const std::string& question) {
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    // At end of input the answer stays empty and counts as no, so a command without /f and without
    // input changes nothing.
    std::getline(std::cin, answer);
    const std::string reply = upper(answer);
    if (reply == "Y" || reply == "YES") {
        return true;
    }
    std::cout << "The operation was canceled by the user." << crlf;
    return false;
}

void waitWhileHeld(const Arguments& args) {
    const char* folder = std::getenv("KORVANE_TEST_REG_HOLD");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    // Only the operation part is put in lower case; the value keeps its spelling, so DELETE and
    // ProxyOverride give "delete-ProxyOverride".
    std::string step = args.operation + "-" + *args.value;
    for (std::size_t i = 0; i < args.operation.size(); ++i) {
        step[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(step[i])));
    }
    const std::filesystem::path hold = std::filesystem::path(folder) / (step + ".hold");
    // With an error_code, exists answers false instead of throwing, so a folder that cannot be
    // looked at holds nothing up.
    std::error_code error;
    if (!std::filesystem::exists(hold, error)) {
        return;
    }
    // Written before the wait starts, as it tells the test that the command has reached this step.
    std::ofstream(std::filesystem::path(folder) / (step + ".held")).close();
    // The test lets go by removing the file; a stand-in may poll.
    while (std::filesystem::exists(hold, error)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int runCommand(const Arguments& args) {
    // Comes before any look at the registry, so the command sees what a test changed during the
    // hold.
    waitWhileHeld(args);
    const std::string subkey = subkeyOf(args);
    const RegistryFile registry(RegistryFile::defaultPath());
    const std::string& name = *args.value;
    if (args.operation == "QUERY") {
        const auto value = registry.query(subkey, name);
        if (!value) {
            throw Failure{std::string(notFound)};
        }
        // Prints the name from the query's result, not the one typed on the command line.
        std::cout << crlf << "HKEY_CURRENT_USER" << (subkey.empty() ? "" : "\\") << subkey << crlf << "    "
                  << value->name << "    " << korvane::platform::registryTypeName(value->type) << "    "
                  << value->printed() << crlf << crlf;
        return 0;
    }
    if (args.operation == "ADD") {
        // Built before the prompt, so a bad type or number fails without a question.
        const RegistryValue value = valueToAdd(args);
        // The order matters: /f skips both lookup and question, and a value that is new is added
        // without asking. Declining still exits with 0.
        if (!args.force && registry.query(subkey, name) && !confirmed("Value " + name + " exists, overwrite")) {
            return 0;
        }
        registry.set(subkey, name, value);
        std::cout << success << crlf;
        return 0;
    }
    // Looked up first so that a missing value is an error even with /f, and without a pointless
    // question.
    if (!registry.query(subkey, name)) {
        throw Failure{std::string(notFound)};
    }
    if (!args.force && !confirmed("Delete the registry value " + name)) {
        return 0;
    }
    // The value may have gone since the lookup, for instance while the prompt waited for its
    // answer.
    if (!registry.remove(subkey, name)) {
        throw Failure{std::string(notFound)};
    }
    std::cout << success << crlf;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Parsing also runs inside the try, so syntax errors leave like registry failures: a
        // message on standard error and exit code 1.
        return runCommand(parse(std::vector<std::string>(argv + 1, argv + argc)));
    } catch (const Failure& failure) {
        std::cerr << failure.message << crlf;
    } catch (const korvane::platform::RegistryFileDamaged& damaged) {
        std::cerr << "ERROR: " << damaged.what() << "." << crlf;
    } catch (const std::system_error&) {
        // The real command reports a key it may not open or change this way.
        std::cerr << "ERROR: Access is denied." << crlf;
    }
    return 1;
}
