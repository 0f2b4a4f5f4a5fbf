/*
 * Scales template measures from dialog units to pixels with two bases taken from the dialog font,
 * so X, Y and Rect all round alike through MulDiv.
 */
#include "ui/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace zarvelo {

namespace {

// a * b / c rounded half away from zero, as the platform's MulDiv.
int MulDiv(int a, int b, int c)
{
    const long long p = static_cast<long long>(a) * b;
    // Integer division truncates toward zero, so the half takes the product's sign: -18 / 4
    // becomes (-18 - 2) / 4 = -5.
    const long long half = c / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) : baseX_(AverageCharWidth(font)), baseY_(QFontMetrics(font).height()) {}

int DialogUnits::X(int du) const { return MulDiv(du, baseX_, 4); }

int DialogUnits::Y(int du) const { return MulDiv(du, baseY_, 8); }

QRect DialogUnits::Rect(int x, int y, int cx, int cy) const
{
    const int left = X(x), top = Y(y);
    // With a horizontal base of 7, x = 2 and cx = 2 give left 4, right 7 and width 3, although
    // X(2) is 4.
    return {left, top, X(x + cx) - left, Y(y + cy) - top};
}

int AverageCharWidth(const QFont& font)
{
    const int width = QFontMetrics(font).horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // width / 26 is twice the average, so adding 1 before halving rounds it: 390 gives 15, then 8.
    return (width / 26 + 1) / 2;
}

QFont DialogFont(std::string_view face, int pointSize)
{
    const QString family = QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
    QFont font;
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        font = QFont(family);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

}  // namespace zarvelo
