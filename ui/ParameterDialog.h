#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QDoubleSpinBox;
class QSlider;

namespace kelvane::ui {

// One number the dialog asks for: a slider and a field that follow each
// other, bounded to least .. most, shown with `decimals` places.
struct DialogParameter {
    QString name;     // the field's object name; the slider's is this with "sld" for "txt"
    QString caption;  // its label, with its access key
    QString tip;      // the tooltip of the label, the slider and the field
    double least = 0;
    double most = 100;
    int decimals = 0;
    QString suffix;   // after the number in the field, " %"
    double value = 0;
};

// A small dialog of parameters with OK and Cancel, made from the
// operation's rows alone, so every operation with parameters of its own
// shares it. It computes nothing: it says when a value changes, and the
// caller previews, applies or drops them. Esc is Cancel.
class ParameterDialog : public QDialog {
    Q_OBJECT
public:
    ParameterDialog(const QString& title, std::vector<DialogParameter> parameters, QWidget* parent);

    // The values, in the order of the rows.
    std::vector<double> values() const;
    void setValue(std::size_t row, double value);
    QSlider* slider(std::size_t row) const { return rows_[row].slider; }
    QDoubleSpinBox* field(std::size_t row) const { return rows_[row].field; }

signals:
    // A value changed, by the slider, the field or setValue.
    void valuesChanged();

private:
    struct Row {
        DialogParameter parameter;
        QSlider* slider = nullptr;
        QDoubleSpinBox* field = nullptr;
    };
    std::vector<Row> rows_;
};

}  // namespace kelvane::ui
