// The folders of elevation data the desktop program imports from (Prefs >
// Elevation Data Folders...), in the order they are looked in. They are kept
// in a section of their own of the settings store, apart from the window's
// settings: "Count" and "Folder1" to "FolderN".
#pragma once

#include <string>
#include <vector>

#include "store/settings_store.h"

namespace orvanta {

inline constexpr const char *kDataFoldersSection = "ElevationDataFolders";

// The folders stored; none when there are none or the count is unreadable.
// An empty name is left out.
std::vector<std::string> readDataFolders(SettingsBackend &store);
// False when a value could not be stored.
bool writeDataFolders(SettingsBackend &store, const std::vector<std::string> &folders);

} // namespace orvanta
