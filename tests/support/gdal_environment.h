// GDAL's drivers registered once for a test program that writes its sources
// through GDAL, with no side files (.aux.xml) written beside them; GDAL
// closed when the tests end.
#pragma once

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>

namespace orvanta::test {

class GdalEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        GDALAllRegister();
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    }
    void TearDown() override { GDALDestroy(); }
};

inline const auto *const gdalEnvironment = ::testing::AddGlobalTestEnvironment(new GdalEnvironment);

} // namespace orvanta::test
