// Main of the widget tests: Qt's offscreen platform unless the environment
// names another (test discovery runs this binary without the test
// environment), a private configuration and data folder for each test, so
// no test reads or writes the user's settings nor starts from what an
// earlier test of the same run left there, one QApplication, numbers in the
// C locale.
#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Before each test: new configuration and data folders under the run's
// private home. QStandardPaths reads the variables on every call; QSettings
// takes its folder once, so it is told the new one.
class FoldersPerTest final : public ::testing::EmptyTestEventListener {
public:
    explicit FoldersPerTest(std::string home) : home_(std::move(home)) {}
    void OnTestStart(const ::testing::TestInfo &) override {
        const std::string base = home_ + "/" + std::to_string(++tests_);
        const std::string config = base + "/config";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(config));
    }

private:
    std::string home_;
    int tests_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-test-home-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char *home = mkdtemp(name.data());
    if (home) {
        setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    }
    int result;
    {
        QApplication app(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        ::testing::InitGoogleTest(&argc, argv);
        if (home)
            ::testing::UnitTest::GetInstance()->listeners().Append(new FoldersPerTest(home));
        result = RUN_ALL_TESTS();
    }
    if (home) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    return result;
}
