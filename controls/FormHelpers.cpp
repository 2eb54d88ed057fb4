#include "FormHelpers.h"

#include <filesystem>

#include "MyButton.h"
#include "PlotWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

namespace oz {

std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

QLineEdit* hintedEdit(const QString& hint, bool readOnly)
{
    auto* e = new QLineEdit;
    e->setToolTip(hint);
    e->setReadOnly(readOnly);
    return e;
}

QWidget* withUnit(QWidget* w, const QString& unit)
{
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(w, 1);
    l->addWidget(new QLabel(unit));
    return box;
}

QWidget* withButtons(QWidget* w, std::initializer_list<QPushButton*> buttons)
{
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(w, 1);
    for (QPushButton* b : buttons)
        l->addWidget(b);
    return box;
}

void makeArrow(TmyButton* b)
{
    b->setFixedSize(16, 21);
    b->setFocusRect(false);
    b->setFocusPolicy(Qt::NoFocus);
}

QWidget* stepperRow(TmyButton* prev, QLineEdit* number, TmyButton* next)
{
    makeArrow(prev);
    makeArrow(next);
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    l->addWidget(prev);
    l->addWidget(number);
    l->addWidget(next);
    l->addStretch(1);
    return box;
}

void addStationRows(QFormLayout* form, const StationEditors& out, const StationTexts& texts)
{
    out.name = hintedEdit(texts.nameHint);
    out.lat = hintedEdit(texts.latHint);
    out.lon = hintedEdit(texts.lonHint);
    out.alt = hintedEdit(texts.altHint);
    form->addRow(texts.nameLabel, out.name);
    form->addRow("Latitude ", withUnit(out.lat, texts.latUnit));
    form->addRow("Longitude ", withUnit(out.lon, texts.lonUnit));
    form->addRow("Altitude ", withUnit(out.alt, "meters"));
}

QWidget* buildSlotEditors(const SlotEditors& out, const SlotHints& hints)
{
    out.number = hintedEdit(hints.number, true);
    out.number->setText("1");
    out.number->setFixedWidth(hints.numberWidth);
    out.prev = new TmyButton("<");
    out.next = new TmyButton(">");
    QWidget* row = stepperRow(out.prev, out.number, out.next);
    out.serial = hintedEdit(hints.serial);
    out.background = hintedEdit(hints.background);
    out.flow = hintedEdit(hints.flow);
    return row;
}

bool saveWindowPicture(QWidget* w, const QDir& dir, const QString& name)
{
    w->show();
    QCoreApplication::processEvents();
    for (PlotWidget* p : w->findChildren<PlotWidget*>())
        p->replotNow();
    const QString path = dir.filePath(name + ".png");
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace oz
