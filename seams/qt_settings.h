// The settings store of this platform: QSettings of organisation "Brannoc",
// application "Velko", in the native format (a .conf file under the user's
// configuration folder here; the per-user registry on Windows).
#pragma once

#include <QSettings>
#include <memory>

#include "store/settings_store.h"

namespace orvanta {

class QtSettingsBackend : public SettingsBackend {
public:
    QtSettingsBackend();
    std::optional<std::string> read(const std::string &section, const std::string &name) override;
    bool write(const std::string &section, const std::string &name, const std::string &text) override;
    // Writes what is pending to disk; false when the store cannot be written.
    bool sync();

private:
    QSettings settings_;
};

} // namespace orvanta
