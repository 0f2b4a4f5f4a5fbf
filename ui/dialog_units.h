#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include <string_view>

namespace zarvelo {

// Dialog units in pixels, as the original platform's dialog manager derives
// them from the dialog font: a horizontal unit is a quarter of the average
// character width, a vertical unit an eighth of the character height. So a
// template keeps its proportions at any font size and screen density.
class DialogUnits {
public:
    DialogUnits(int averageCharWidth, int charHeight) : baseX_(averageCharWidth), baseY_(charHeight) {}
    explicit DialogUnits(const QFont& font);

    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }
    int X(int du) const;
    int Y(int du) const;
    // Maps the edges, not the extent, so that controls that meet in dialog
    // units meet in pixels too.
    QRect Rect(int x, int y, int cx, int cy) const;
    QSize Size(int cx, int cy) const { return {X(cx), Y(cy)}; }

private:
    int baseX_;
    int baseY_;
};

// The average width of the 52 Latin letters, rounded to the nearest pixel as
// the dialog manager rounds it.
int AverageCharWidth(const QFont& font);

// A template's font. A face that the desktop lacks (the templates name one
// that Linux desktops do not have) becomes the desktop's own sans-serif font
// at the template's point size.
QFont DialogFont(std::string_view face, int pointSize);

}  // namespace zarvelo
