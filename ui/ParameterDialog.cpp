/*
 * Builds one line per parameter, a slider beside a number field, and keeps each pair in step. The
 * slider counts whole steps of the field's last decimal place, so values pass between the two by
 * multiplying or dividing by that scale. Whichever control changes sets the other with its signals
 * blocked, then valuesChanged goes out. The field holds the value that counts: values() reads the
 * fields and never the sliders.
 */
#include "ui/ParameterDialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace kelvane::ui {

namespace {

// The slider moves in steps of the field's last decimal place.
double StepsPerUnit(int decimals) { return std::pow(10.0, decimals); }

}  // namespace

ParameterDialog::ParameterDialog(const QString& title, std::vector<DialogParameter> parameters, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* grid = new QGridLayout;
    for (DialogParameter& p : parameters) {
        const int line = static_cast<int>(rows_.size());
        const double scale = StepsPerUnit(p.decimals);
        auto* label = new QLabel(p.caption, this);
        auto* slider = new QSlider(Qt::Horizontal, this);
        auto* field = new QDoubleSpinBox(this);
        // The first three characters are swapped, so "txtWidth" gives "sldWidth".
        slider->setObjectName(QString(p.name).replace(0, 3, QStringLiteral("sld")));
        field->setObjectName(p.name);
        // QSlider holds integers only: with one decimal place, 0.5 to 20 becomes 5 to 200.
        // Rounding matters, as 0.29 * 100 comes out just under 29 and a plain cast would give 28.
        slider->setRange(static_cast<int>(std::lround(p.least * scale)), static_cast<int>(std::lround(p.most * scale)));
        slider->setMinimumWidth(200);
        field->setRange(p.least, p.most);
        field->setDecimals(p.decimals);
        field->setSuffix(p.suffix);
        field->setSingleStep(1.0);
        field->setKeyboardTracking(false);  // a value typed counts once it is whole (Enter or leaving the field)
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(slider), static_cast<QWidget*>(field)})
            w->setToolTip(p.tip);
        label->setBuddy(field);
        grid->addWidget(label, line, 0);
        grid->addWidget(slider, line, 1);
        grid->addWidget(field, line, 2);
        connect(slider, &QSlider::valueChanged, this, [this, field, scale](int steps) {
            // Unblocked, the field would set the slider back and emit valuesChanged a second time
            // for one move.
            const QSignalBlocker quiet(field);
            field->setValue(steps / scale);
            emit valuesChanged();
        });
        connect(field, &QDoubleSpinBox::valueChanged, this, [this, slider, scale](double value) {
            const QSignalBlocker quiet(slider);
            slider->setValue(static_cast<int>(std::lround(value * scale)));
            emit valuesChanged();
        });
        // The row goes in first because setValue finds it by index.
        rows_.push_back({p, slider, field});
        setValue(rows_.size() - 1, p.value);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

std::vector<double> ParameterDialog::values() const {
    std::vector<double> out;
    for (const Row& row : rows_) out.push_back(row.field->value());
    return out;
}

void ParameterDialog::setValue(std::size_t row, double value) {
    // The field rounds and bounds the value; the slider follows it.
    rows_[row].field->setValue(value);
    // The field emits nothing when its value stays the same, so the slider is set here as well. It
    // takes the field's bounded value: 150 with a most of 100 puts it at 100.
    const QSignalBlocker quiet(rows_[row].slider);
    rows_[row].slider->setValue(static_cast<int>(std::lround(rows_[row].field->value() * StepsPerUnit(rows_[row].parameter.decimals))));
}

}  // namespace kelvane::ui
