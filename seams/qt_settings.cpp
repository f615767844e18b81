/*
 * Stores each setting as one QSettings value under the key "section/name", as text going in and
 * coming out. A write only changes what QSettings holds in memory, so a caller that must know the
 * value reached the disk calls sync() afterwards and checks its result.
 */
#include "seams/qt_settings.h"

namespace orvanta {

QtSettingsBackend::QtSettingsBackend() : settings_(QSettings::NativeFormat, QSettings::UserScope, "Brannoc", "Velko") {}

std::optional<std::string> QtSettingsBackend::read(const std::string &section, const std::string &name) {
    const QString key = QString::fromStdString(section + "/" + name);
    if (!settings_.contains(key))
        return std::nullopt;
    const QVariant value = settings_.value(key);
    // A value that is not text (a list, for one) counts as missing.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString().toStdString();
}

bool QtSettingsBackend::write(const std::string &section, const std::string &name, const std::string &text) {
    // Tested first because setValue returns nothing and so could not report a read-only store.
    if (!settings_.isWritable())
        return false;
    settings_.setValue(QString::fromStdString(section + "/" + name), QString::fromStdString(text));
    return true;
}

bool QtSettingsBackend::sync() {
    settings_.sync();
    return settings_.status() == QSettings::NoError;
}

} // namespace orvanta
