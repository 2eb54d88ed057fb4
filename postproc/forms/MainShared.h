#pragma once
// What the units of the post-processor's main window share: text and number
// conversions, file-name parts, read-only fields and the position steppers.

#include "FormHelpers.h"
#include "MyButton.h"
#include "Numbers.h"
#include "TextFormat.h"

#include <QLineEdit>
#include <QPalette>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace oz::mainform {

inline QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

inline QString fmt(const char* format, double v)
{
    return qs(formatC(format, v));
}

// The text as a number, or nothing.
inline std::optional<double> number(const QString& text)
{
    if (const auto v = wholeDecimal(text.trimmed().toStdString()))
        return *v;
    return std::nullopt;
}

inline std::string fileNamePart(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

inline std::string stem(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

inline std::string withExtension(const std::string& path, const char* ext)
{
    return std::filesystem::path(path).replace_extension(ext).string();
}

// Both name one file: through a link or another spelling too, or, for files
// not there yet, the same place.
inline bool sameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec))
        return true;
    const std::filesystem::path ca = std::filesystem::weakly_canonical(a, ec);
    if (ec)
        return false;
    const std::filesystem::path cb = std::filesystem::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// A field the program fills: it looks read-only and is left out of the Tab order.
inline void showOnly(QLineEdit* e)
{
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    e->setPalette(p);
}

// One step of a position stepper; the new position.
inline int step(QLineEdit* number, TmyButton* prev, TmyButton* next, int delta)
{
    int n = number->text().toInt() + delta;
    n = std::clamp(n, 1, 4);
    number->setText(QString::number(n));
    prev->setEnabled(n > 1);
    next->setEnabled(n < 4);
    return n;
}

} // namespace oz::mainform
