// The dialog of Condition Terrain: the steps of a conditioning, each a
// vector source flattened or set level as water, with its layer, filter,
// level, blend and radius, the same steps orvanta-batch condition takes.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "import/condition.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class TConditionForm : public QDialog {
    Q_OBJECT
public:
    // chooseSource: asks for a vector source; empty when none was chosen.
    explicit TConditionForm(std::function<QString()> chooseSource, QWidget *parent = nullptr);

    // The steps listed, in order; with none listed, the step the fields
    // describe when they name a source.
    std::vector<orvanta::ConditionStep> steps() const;
    // The step the fields describe.
    orvanta::ConditionStep fieldsStep() const;

    QComboBox *ComboBox1;      // Flatten or Water
    QLineEdit *Edit1;          // source
    QPushButton *Button1;      // Browse...
    QLineEdit *Edit2;          // layer
    QLineEdit *Edit3;          // where
    QComboBox *ComboBox2;      // level: median, mean, min, max, a field
    QLineEdit *Edit4;          // level field
    QCheckBox *CheckBox1;      // feet
    QDoubleSpinBox *SpinEdit1; // blend, metres
    QDoubleSpinBox *SpinEdit2; // radius, metres (0: none)
    QLineEdit *Edit5;          // radius field
    QCheckBox *CheckBox2;      // sea
    QListWidget *ListBox1;     // the steps
    QPushButton *Button2;      // Add Step
    QPushButton *Button3;      // Remove Step

public slots:
    void addStepClick();
    void removeStepClick();

private:
    void kindChanged();
    std::vector<orvanta::ConditionStep> listed_;
};
