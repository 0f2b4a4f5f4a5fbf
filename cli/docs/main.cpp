// zarvelo-cli-docs: what the build installs beside zarvelo-cli, made from
// the declaration of its command line. Runs at build time (under the
// emulator when cross-compiling); not installed.
//
//   zarvelo-cli-docs man TEMPLATE OUTPUT   the man page from its template
//   zarvelo-cli-docs bash OUTPUT           the bash completion
//   zarvelo-cli-docs zsh OUTPUT            the zsh completion

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/docs/completions.h"
#include "cli/docs/man_page.h"

namespace {

int Usage()
{
    std::cerr << "usage: zarvelo-cli-docs man TEMPLATE OUTPUT | bash OUTPUT | zsh OUTPUT\n";
    return 2;
}

int Write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "zarvelo-cli-docs: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace zarvelo::cli;
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (what == "bash" && argc == 3) return Write(argv[2], BashCompletion(TheCommandLine()));
    if (what == "zsh" && argc == 3) return Write(argv[2], ZshCompletion(TheCommandLine()));
    if (what != "man" || argc != 4) return Usage();
    std::ifstream in(argv[2], std::ios::binary);
    if (!in.is_open()) {
        std::cerr << "zarvelo-cli-docs: cannot read " << argv[2] << "\n";
        return 1;
    }
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string page;
    if (auto failed = FillManPage(source, page)) {
        std::cerr << "zarvelo-cli-docs: " << argv[2] << ": " << *failed << "\n";
        return 1;
    }
    return Write(argv[3], page);
}
