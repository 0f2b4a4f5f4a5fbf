// zarvelo-cli on Windows: the words of the command line as UTF-8, the run
// by the core, as main.cpp has it elsewhere.
//
// The words come as the system keeps them, in UTF-16, and are converted
// once, here: main()'s narrow words would be in the ANSI code page, where a
// name like Łódź.txt has no spelling. (A manifest that sets the code page
// to UTF-8 would do the same from Windows 10 1903 on only.)

#include <string>
#include <vector>

#include "cli/front_end.h"
#include "cli/platform.h"
#include "cli/utf16.h"
#include "core/run/run.h"

int wmain(int argc, wchar_t** argv)
{
    zarvelo::cli::PrepareStandardStreams();
    std::vector<std::string> words;
    words.reserve(std::size_t(argc));
    for (int i = 0; i < argc; ++i) words.push_back(zarvelo::Utf8FromWide(argv[i]));
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return zarvelo::cli::CommandLineMain(argc, pointers.data(), zarvelo::ExecuteRun);
}
