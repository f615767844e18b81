/*
 * Builds a dialog in which the user puts together an ordered list of terrain conditioning steps
 * and hands it to the caller as ConditionStep values. The widgets hold one step being edited;
 * fieldsStep turns them into a value, addStepClick appends it to listed_ and shows its description
 * in ListBox1, and steps gives the result. listed_ and ListBox1 run in parallel, row for row, so a
 * change to one has to be made to the other. Which fields count depends on the two combo boxes,
 * and kindChanged and fieldsStep both go by their indexes.
 */
#include "import/ui/condition_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace orvanta;

namespace {

// The level list: the rules, then a field of the feature.
constexpr LevelRule kRules[] = {LevelRule::Median, LevelRule::Mean, LevelRule::Min, LevelRule::Max};
// The index in ComboBox2 just after the four rules, so the combo's entries must keep the order of
// kRules with "Field" last.
constexpr int kFieldLevel = 4;

// The line shown for a step in the list, for example "Flatten a.shp, level median, blend 300 m".
// The source is read back as local 8-bit text and the other strings as UTF-8, matching how
// fieldsStep encodes them.
QString describe(const ConditionStep &s) {
    QString text = s.kind == ConditionKind::Flatten ? "Flatten " : "Water ";
    text += QString::fromLocal8Bit(s.source.c_str());
    if (!s.layer.empty())
        text += " layer " + QString::fromStdString(s.layer);
    if (!s.where.empty())
        text += " where " + QString::fromStdString(s.where);
    if (s.kind == ConditionKind::Water)
        return s.sea ? text + ", sea" : text;
    // Indexed by the enum's own value, so the words must follow the order in which LevelRule
    // declares its rules.
    static const char *const rules[] = {"median", "mean", "min", "max"};
    text += !s.levelField.empty() ? ", level " + QString::fromStdString(s.levelField) + (s.feet ? " (feet)" : "")
                                  : QString(", level ") + rules[static_cast<int>(s.level)];
    text += ", blend " + QString::number(s.blend) + " m";
    if (s.radius)
        text += ", radius " + QString::number(*s.radius) + " m";
    if (!s.radiusField.empty())
        text += ", radius " + QString::fromStdString(s.radiusField);
    return text;
}

} // namespace

TConditionForm::TConditionForm(std::function<QString()> chooseSource, QWidget *parent) : QDialog(parent) {
    setObjectName("ConditionForm");
    setWindowTitle("Condition Terrain");
    auto *form = new QFormLayout(this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->addItems({"Flatten", "Water"});
    form->addRow("Step", ComboBox1);
    auto *sourceRow = new QHBoxLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Button1 = new QPushButton("Browse...", this);
    Button1->setObjectName("Button1");
    sourceRow->addWidget(Edit1);
    sourceRow->addWidget(Button1);
    form->addRow("Source", sourceRow);
    // The lambda keeps its own copy of chooseSource because it runs long after the constructor has
    // returned. A missing function or an empty answer leaves the source as typed.
    connect(Button1, &QPushButton::clicked, this, [this, chooseSource] {
        const QString chosen = chooseSource ? chooseSource() : QString();
        if (!chosen.isEmpty())
            Edit1->setText(chosen);
    });
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setPlaceholderText("the first");
    form->addRow("Layer", Edit2);
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName("Edit3");
    Edit3->setPlaceholderText("OGR SQL, e.g. type = 'large_airport'");
    form->addRow("Where", Edit3);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->addItems({"Median", "Mean", "Min", "Max", "Field"});
    form->addRow("Level", ComboBox2);
    Edit4 = new QLineEdit(this);
    Edit4->setObjectName("Edit4");
    form->addRow("Level field", Edit4);
    CheckBox1 = new QCheckBox("The level field holds feet", this);
    CheckBox1->setObjectName("CheckBox1");
    form->addRow(CheckBox1);
    SpinEdit1 = new QDoubleSpinBox(this);
    SpinEdit1->setObjectName("SpinEdit1");
    SpinEdit1->setRange(0, 100000);
    SpinEdit1->setDecimals(0);
    SpinEdit1->setValue(300);
    SpinEdit1->setSuffix(" m");
    form->addRow("Blend", SpinEdit1);
    SpinEdit2 = new QDoubleSpinBox(this);
    SpinEdit2->setObjectName("SpinEdit2");
    SpinEdit2->setRange(0, 100000);
    SpinEdit2->setDecimals(0);
    SpinEdit2->setSuffix(" m");
    // Shown in place of the number at the minimum, 0, which fieldsStep takes as no radius.
    SpinEdit2->setSpecialValueText("none");
    form->addRow("Radius of points", SpinEdit2);
    Edit5 = new QLineEdit(this);
    Edit5->setObjectName("Edit5");
    form->addRow("Radius field", Edit5);
    CheckBox2 = new QCheckBox("The water is the sea (0 m)", this);
    CheckBox2->setObjectName("CheckBox2");
    form->addRow(CheckBox2);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    form->addRow("Steps", ListBox1);
    auto *stepButtons = new QHBoxLayout;
    Button2 = new QPushButton("Add Step", this);
    Button2->setObjectName("Button2");
    Button3 = new QPushButton("Remove Step", this);
    Button3->setObjectName("Button3");
    stepButtons->addWidget(Button2);
    stepButtons->addWidget(Button3);
    form->addRow(stepButtons);
    connect(Button2, &QPushButton::clicked, this, &TConditionForm::addStepClick);
    connect(Button3, &QPushButton::clicked, this, &TConditionForm::removeStepClick);
    // Connected only after the combos are filled and every widget exists, since kindChanged
    // touches widgets created later than the combos. The call at the end of the constructor sets
    // the first state.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { kindChanged(); });
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { kindChanged(); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    kindChanged();
}

// The fields of the other kind of step are no use to this one.
void TConditionForm::kindChanged() {
    const bool flatten = ComboBox1->currentIndex() == 0;
    const bool field = ComboBox2->currentIndex() == kFieldLevel;
    for (QWidget *w : std::initializer_list<QWidget *>{ComboBox2, SpinEdit1, SpinEdit2, Edit5})
        w->setEnabled(flatten);
    // A level field needs both a Flatten step and the "Field" entry. Disabling keeps what was
    // typed, so switching back brings it back.
    Edit4->setEnabled(flatten && field);
    CheckBox1->setEnabled(flatten && field);
    CheckBox2->setEnabled(!flatten);
}

ConditionStep TConditionForm::fieldsStep() const {
    ConditionStep s;
    s.kind = ComboBox1->currentIndex() == 0 ? ConditionKind::Flatten : ConditionKind::Water;
    s.source = Edit1->text().toLocal8Bit().toStdString();
    s.layer = Edit2->text().toStdString();
    s.where = Edit3->text().toStdString();
    // A water step ends here: level, blend and radius keep the defaults of ConditionStep, whatever
    // the disabled widgets still hold.
    if (s.kind == ConditionKind::Water) {
        s.sea = CheckBox2->isChecked();
        return s;
    }
    if (ComboBox2->currentIndex() == kFieldLevel) {
        s.levelField = Edit4->text().toStdString();
        s.feet = CheckBox1->isChecked();
    } else {
        s.level = kRules[ComboBox2->currentIndex()];
    }
    s.blend = SpinEdit1->value();
    // The radius stays unset at 0, so describe leaves it out.
    if (SpinEdit2->value() > 0)
        s.radius = SpinEdit2->value();
    s.radiusField = Edit5->text().toStdString();
    return s;
}

void TConditionForm::addStepClick() {
    if (Edit1->text().isEmpty())
        return;
    listed_.push_back(fieldsStep());
    ListBox1->addItem(describe(listed_.back()));
    // Only the source is cleared; layer, filter and level settings stay for the next step.
    Edit1->clear();
}

void TConditionForm::removeStepClick() {
    const int row = ListBox1->currentRow();
    // The current row is -1 when nothing is selected.
    if (row < 0 || row >= static_cast<int>(listed_.size()))
        return;
    listed_.erase(listed_.begin() + row);
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete ListBox1->takeItem(row);
}

std::vector<ConditionStep> TConditionForm::steps() const {
    // Once a step is listed the fields no longer count, even with a source typed in. With nothing
    // listed and no source the result is empty.
    if (!listed_.empty() || Edit1->text().isEmpty())
        return listed_;
    return {fieldsStep()};
}
