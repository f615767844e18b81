// Puts the C library's locale back when a test ends, passed or not.
#pragma once

#include <clocale>
#include <string>

namespace orvanta::test {

class LocaleGuard {
public:
    LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }
    LocaleGuard(const LocaleGuard &) = delete;
    LocaleGuard &operator=(const LocaleGuard &) = delete;

private:
    std::string saved_;
};

} // namespace orvanta::test
