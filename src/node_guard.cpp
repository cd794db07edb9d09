#include "node_guard.h"

#include <cstddef>

#include "platform/os.h"
#include "platform/utf8.h"

namespace {

constexpr std::string_view kOption = "--vote-as-file";
constexpr std::string_view kJoinedOption = "--vote-as-file=";

// Walks the arguments from the first (the program name too); the separate form consumes its
// value, so a value is never taken for an option itself.
bool arguments_name_key_file(const std::vector<std::string>& arguments, std::string_view key_file) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == kOption) {
            if (i + 1 == arguments.size()) return false;
            if (arguments[i + 1] == key_file) return true;
            ++i;
        } else if (argument.starts_with(kJoinedOption)) {
            if (argument.substr(kJoinedOption.size()) == key_file) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> split_cmdline(std::string_view buffer) {
    std::vector<std::string> arguments;
    arguments.reserve(4);
    for (;;) {
        const std::size_t end = buffer.find('\0');
        arguments.push_back(utf8::to_lossy(buffer.substr(0, end)));
        if (end == std::string_view::npos) break;
        buffer.remove_prefix(end + 1);
    }
    return arguments;
}

bool node_running_with_key(std::string_view key_file) {
    return node_running_with_key(key_file, "/proc");
}

bool node_running_with_key(std::string_view key_file, const char* proc_dir) {
    os::DirectoryReader listing(proc_dir);
    if (!listing.is_open()) return false;

    const std::string base = std::string(proc_dir) + "/";
    std::string path;
    std::string buffer;
    // Entries are taken as the listing yields them, whatever their names: a process, a file or
    // a gone process alike; one that cannot be read is passed over.
    while (const auto name = listing.next()) {
        path.assign(base).append(*name).append("/cmdline");
        if (os::read_whole_file(path, buffer)) continue;
        if (arguments_name_key_file(split_cmdline(buffer), key_file)) return true;
    }
    return false;
}
