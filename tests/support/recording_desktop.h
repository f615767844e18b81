// The desktop seam for tests: it records every address it is asked to open
// and answers with a set result, opening nothing.
#pragma once

#include <vector>

#include "seams/desktop.h"

namespace orvanta {

class RecordingDesktop final : public Desktop {
public:
    bool openUrl(const QUrl &url) override {
        opened.push_back(url);
        return result;
    }

    std::vector<QUrl> opened;
    bool result = true;
};

} // namespace orvanta
