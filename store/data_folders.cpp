#include "store/data_folders.h"

#include <algorithm>

namespace orvanta {

namespace {

// More would be a damaged store, not a list a user keeps.
constexpr std::int32_t kMostFolders = 1000;

} // namespace

std::vector<std::string> readDataFolders(SettingsBackend &store) {
    std::vector<std::string> folders;
    const std::optional<std::string> text = store.read(kDataFoldersSection, "Count");
    const std::optional<std::int32_t> count = text ? parseSettingsInteger(*text) : std::nullopt;
    if (!count)
        return folders;
    for (std::int32_t i = 1; i <= std::min(*count, kMostFolders); ++i)
        if (const std::optional<std::string> f = store.read(kDataFoldersSection, "Folder" + std::to_string(i));
            f && !f->empty())
            folders.push_back(*f);
    return folders;
}

bool writeDataFolders(SettingsBackend &store, const std::vector<std::string> &folders) {
    bool ok = store.write(kDataFoldersSection, "Count", std::to_string(folders.size()));
    for (std::size_t i = 0; i < folders.size(); ++i)
        ok = store.write(kDataFoldersSection, "Folder" + std::to_string(i + 1), folders[i]) && ok;
    return ok;
}

} // namespace orvanta
