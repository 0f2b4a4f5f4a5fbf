#include "cli/help_text.h"

#include <algorithm>

#include "core/key/ascii.h"

namespace zarvelo::cli {

std::size_t TextColumns(std::string_view text)
{
    std::size_t columns = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;  // not a continuation byte
    return columns;
}

std::string WrapText(std::string_view text, std::size_t width)
{
    std::string out;
    std::size_t lineStart = 0;  // in `out`
    for (std::size_t pos = 0; pos <= text.size();) {
        const std::size_t newline = text.find('\n', pos);
        const std::string_view paragraph =
            text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
        bool first = true;
        for (std::size_t w = 0; w < paragraph.size();) {
            if (paragraph[w] == ' ') {
                ++w;
                continue;
            }
            const std::size_t end = std::min(paragraph.find(' ', w), paragraph.size());
            const std::string_view word = paragraph.substr(w, end - w);
            if (!first && TextColumns(std::string_view(out).substr(lineStart)) + 1 + TextColumns(word) > width) {
                out += '\n';
                lineStart = out.size();
            } else if (!first) {
                out += ' ';
            }
            out += word;
            first = false;
            w = end;
        }
        if (newline == std::string_view::npos) break;
        out += '\n';
        lineStart = out.size();
        pos = newline + 1;
    }
    return out;
}

std::string WrapHanging(std::string_view text, std::size_t width, std::size_t indent)
{
    const std::string wrapped = WrapText(text, width > indent ? width - indent : 1);
    std::string out;
    for (const char c : wrapped) {
        out += c;
        if (c == '\n') out.append(indent, ' ');
    }
    return out;
}

std::string GermanList(const std::vector<std::string>& words, std::string_view conjunction)
{
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i + 1 == words.size() && i > 0) {
            out += ' ';
            out += conjunction;
            out += ' ';
        } else if (i > 0) {
            out += ", ";
        }
        out += words[i];
    }
    return out;
}

std::string CommandLineName(Algorithm algorithm)
{
    std::string name(AlgorithmName(algorithm));
    for (char& c : name) c = AsciiLower(c);
    return name;
}

}  // namespace zarvelo::cli
