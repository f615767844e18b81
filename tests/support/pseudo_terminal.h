// A pseudo-terminal for a run's standard error, as a user's terminal is:
// what the run showed on it, read once the run is over.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace orvanta::test {

class Terminal {
public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave_, 0);
    }
    ~Terminal() {
        if (slave_ >= 0)
            ::close(slave_);
        ::close(master_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // The terminal's end a run writes to.
    int fd() const { return slave_; }
    // Everything shown, once the run is over (the terminal's end closed).
    std::string shown() {
        ::close(slave_);
        slave_ = -1;
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }

private:
    int master_ = -1, slave_ = -1;
};

} // namespace orvanta::test
