/*
 * Derives the program's folders afresh on each call, from the link to the running executable or
 * from the environment.
 */
#include "terrain/files/install_layout.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvanta {

std::string executableFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty())
        return {};
    std::string folder = self.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string privateLibraryPath(std::string_view fileName) {
    // With "/opt/x/bin/" as the folder and "a.so" as the name, the joined path
    // "/opt/x/bin/../lib/orvanta/a.so" folds to "/opt/x/lib/orvanta/a.so" without touching the
    // disk.
    std::filesystem::path path = executableFolder();
    path /= "../lib/orvanta";
    path /= std::string(fileName);
    // Folded so that messages name a plain path; the file need not exist.
    return path.lexically_normal().string();
}

std::string sdkToolFolder(const std::string &programFolder) {
    const char *sdk = std::getenv("ORVANTA_SDK");
    if (!sdk || !*sdk)
        return programFolder;
    std::string folder = sdk;
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace orvanta
