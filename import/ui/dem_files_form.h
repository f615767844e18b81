// The small dialog of Import DEM Files: the cell size of the new terrain,
// the resampling kernel, and whether cells without data are filled.
#pragma once

#include <QDialog>

#include "import/raster_import.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace orvanta {

struct DemFilesChoices {
    double cellSize = 30;
    Resampling resampling = Resampling::Auto;
    bool fillVoids = false;
    int fillDistance = 100; // cells
};

} // namespace orvanta

class TDemFilesForm : public QDialog {
    Q_OBJECT
public:
    explicit TDemFilesForm(const orvanta::DemFilesChoices &initial, QWidget *parent = nullptr);
    orvanta::DemFilesChoices choices() const;

    QComboBox *ComboBox1; // cell size
    QComboBox *ComboBox2; // resampling
    QCheckBox *CheckBox1; // fill voids
    QSpinBox *SpinEdit1;  // fill distance
};
