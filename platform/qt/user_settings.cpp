// Values remembered per user, outside every settings file: an INI file in
// the user's configuration folder (hhcalc/hhcalc.ini), or the file that
// HHCALC_USER_SETTINGS names.
#include <QSettings>
#include <QString>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace hh::platform {
namespace {

std::unique_ptr<QSettings> OpenUserSettings() {
    if (const char* file = std::getenv("HHCALC_USER_SETTINGS"); file != nullptr && *file != '\0')
        return std::make_unique<QSettings>(QString::fromLocal8Bit(file), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "hhcalc", "hhcalc");
}

}  // namespace

std::string UserSetting(const std::string& key) {
    return OpenUserSettings()->value(QString::fromStdString(key)).toString().toStdString();
}

bool SetUserSetting(const std::string& key, const std::string& value) {
    auto s = OpenUserSettings();
    s->setValue(QString::fromStdString(key), QString::fromStdString(value));
    s->sync();
    return s->status() == QSettings::NoError;
}

}  // namespace hh::platform
