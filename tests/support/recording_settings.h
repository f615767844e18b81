// A settings store in memory that records the order in which values are
// read and written, and can refuse every write.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "store/settings_store.h"

namespace orvanta::test {

class RecordingSettings : public SettingsBackend {
public:
    std::optional<std::string> read(const std::string &section, const std::string &name) override {
        reads.push_back(name);
        const auto it = values.find(section + "/" + name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
    bool write(const std::string &section, const std::string &name, const std::string &text) override {
        writes.push_back(name);
        if (refuseWrites)
            return false;
        values[section + "/" + name] = text;
        return true;
    }

    std::map<std::string, std::string> values;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
    bool refuseWrites = false;
};

} // namespace orvanta::test
