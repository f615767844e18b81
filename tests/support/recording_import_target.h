// An import's target for the engine's tests of the one import calls: the
// rows go into an import picture, and it records what the call asked of it;
// its conclusion is the one the test sets.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "import/import_target.h"

namespace orvanta::test {

struct RecordingImportTarget final : ImportTarget {
    explicit RecordingImportTarget(std::string picture) : picture(std::move(picture)) {}
    ImportRows &rows() override {
        ++rowsAsked;
        if (!out)
            out = importPictureRows(picture);
        return *out;
    }
    Outcome conclude(const std::function<void(TerrainState &)> &apply) override {
        ++concluded;
        if (conclusion.ok())
            apply(state);
        return conclusion;
    }
    std::string picture;
    std::unique_ptr<ImportRows> out;
    int rowsAsked = 0, concluded = 0;
    Outcome conclusion;
    TerrainState state;
};

} // namespace orvanta::test
