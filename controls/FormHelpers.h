#pragma once
// Small builders the forms of both programs share.

#include <QString>

#include <initializer_list>
#include <string>

class QDir;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace oz {

class TmyButton;

// The path as a user reads it in a message: whole, from the root.
[[nodiscard]] std::string absolutePath(const std::string& path);

[[nodiscard]] QLineEdit* hintedEdit(const QString& hint, bool readOnly = false);
// The widget, stretched, followed by its unit.
[[nodiscard]] QWidget* withUnit(QWidget* w, const QString& unit);
// The widget, stretched, followed by buttons.
[[nodiscard]] QWidget* withButtons(QWidget* w, std::initializer_list<QPushButton*> buttons);
// A "<" or ">" stepping arrow: 16 x 21, no focus rectangle, out of the Tab order.
void makeArrow(TmyButton* b);
// "<", the position field, ">" in a row.
[[nodiscard]] QWidget* stepperRow(TmyButton* prev, QLineEdit* number, TmyButton* next);

// The station rows both programs show: name, latitude, longitude and
// altitude in meters, each editor with its hint.
struct StationEditors {
    QLineEdit*& name;
    QLineEdit*& lat;
    QLineEdit*& lon;
    QLineEdit*& alt;
};
struct StationTexts {
    QString nameLabel, nameHint, latHint, lonHint, altHint, latUnit, lonUnit;
};
void addStationRows(QFormLayout* form, const StationEditors& out, const StationTexts& texts);

// The ozonesonde slot editors both programs show: the position stepper
// ("<", a read-only position field starting at 1, ">") and the shown slot's
// serial number, background current and flow time.
struct SlotEditors {
    QLineEdit*& number;
    TmyButton*& prev;
    TmyButton*& next;
    QLineEdit*& serial;
    QLineEdit*& background;
    QLineEdit*& flow;
};
struct SlotHints {
    QString number, serial, background, flow;
    int numberWidth = 0;
};
// Creates the editors into `out`; returns the stepper row.
[[nodiscard]] QWidget* buildSlotEditors(const SlotEditors& out, const SlotHints& hints);

// Shows the window, repaints its plots and saves it as DIR/NAME.png; prints what it wrote.
bool saveWindowPicture(QWidget* w, const QDir& dir, const QString& name);

} // namespace oz
