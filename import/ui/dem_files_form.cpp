/*
 * Shows the import choices as widgets and hands them back as a DemFilesChoices value. The
 * constructor fills the widgets from the initial choices, and choices() reads them again, so the
 * widgets themselves are the only state between the two. The dialog does no importing; the caller
 * runs it, checks whether it was accepted and then asks for the choices.
 */
#include "import/ui/dem_files_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

using namespace orvanta;

namespace {

// The order here is the order of the entries in the resampling list.
constexpr Resampling kKernels[] = {Resampling::Auto, Resampling::Nearest, Resampling::Bilinear, Resampling::Cubic,
                                   Resampling::Average};

} // namespace

TDemFilesForm::TDemFilesForm(const DemFilesChoices &initial, QWidget *parent) : QDialog(parent) {
    setObjectName("DemFilesForm");
    setWindowTitle("Import DEM Files");
    auto *form = new QFormLayout(this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    for (const double size : importCellSizes()) {
        // The number travels as item data, so choices() never has to parse the label.
        ComboBox1->addItem(QString::number(size) + " ArcSec", size);
        // The match is exact. An initial size that is not in the list leaves the first entry
        // selected.
        if (size == initial.cellSize)
            ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
    }
    form->addRow("Cell size", ComboBox1);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName("ComboBox2");
    for (const Resampling r : kKernels) {
        ComboBox2->addItem(resamplingName(r), static_cast<int>(r));
        if (r == initial.resampling)
            ComboBox2->setCurrentIndex(ComboBox2->count() - 1);
    }
    form->addRow("Resampling", ComboBox2);
    CheckBox1 = new QCheckBox("Fill cells without data", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(initial.fillVoids);
    form->addRow(CheckBox1);
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setObjectName("SpinEdit1");
    // The range is set before the value, which is clamped to it: an initial distance of 0 becomes
    // 1, and 20000 becomes 10000.
    SpinEdit1->setRange(1, 10000);
    SpinEdit1->setValue(initial.fillDistance);
    SpinEdit1->setSuffix(" cells");
    // Set by hand because the toggled connection is made later and reports changes only.
    SpinEdit1->setEnabled(initial.fillVoids);
    form->addRow("Fill up to", SpinEdit1);
    connect(CheckBox1, &QCheckBox::toggled, SpinEdit1, &QWidget::setEnabled);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// The fill distance is returned even when filling is off, so callers must look at fillVoids first.
DemFilesChoices TDemFilesForm::choices() const {
    DemFilesChoices c;
    c.cellSize = ComboBox1->currentData().toDouble();
    c.resampling = static_cast<Resampling>(ComboBox2->currentData().toInt());
    c.fillVoids = CheckBox1->isChecked();
    c.fillDistance = SpinEdit1->value();
    return c;
}
