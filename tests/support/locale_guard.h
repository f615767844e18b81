// The C library's locale in tests: put back when a test ends, passed or
// not, and the comma-decimal locale that the build compiles for the tests.
#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace orvanta::test {

// Puts back the locale and LOCPATH as they were when it was made.
class LocaleGuard {
public:
    LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {
        if (const char *p = std::getenv("LOCPATH"))
            locpath_ = p;
    }
    ~LocaleGuard() {
        if (locpath_)
            ::setenv("LOCPATH", locpath_->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
        std::setlocale(LC_ALL, saved_.c_str());
    }
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;

private:
    std::string saved_;
    std::optional<std::string> locpath_;
};

#ifdef ORVANTA_LOCALE_DIR
// Switches the C library to de_DE.UTF-8 (a decimal comma), read from the
// build tree's locale folder through LOCPATH alone, so that neither the
// machine's locales nor its /etc are involved; setlocale's answer, null
// when the locale cannot be loaded. Use it under a LocaleGuard.
inline const char *useCommaDecimalLocale() {
    ::setenv("LOCPATH", ORVANTA_LOCALE_DIR, 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8");
}
#endif

} // namespace orvanta::test
