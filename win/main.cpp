#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "dialog/start_call.h"
#include "win/cipher_dlg.h"
#include "core/files/wide_text.h"

namespace {

// A program without a console says what it has to say in a box.
int Tell(const std::string& text, UINT icon, int code)
{
    MessageBoxW(nullptr, zarvelo::WideFromUtf8(text).c_str(), L"Zarvelo", MB_OK | icon);
    return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    using namespace zarvelo;
    // The words as typed, in UTF-16 whatever the code page.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> words;
    for (int i = 1; argv && i < argc; ++i) words.push_back(Utf8FromWide(argv[i]));
    LocalFree(argv);
    const StartCall call = ParseStartCall(words);
    if (call.action == StartCall::Action::Help) return Tell(HelpText(), MB_ICONINFORMATION, 0);
    if (call.action == StartCall::Action::Version) return Tell(VersionText(), MB_ICONINFORMATION, 0);
    if (call.action == StartCall::Action::Refused)
        return Tell("zarvelo: " + call.message + "\nzarvelo --help zeigt die Hilfe.\n", MB_ICONERROR, 2);

    // The file dialog is a COM object; drops and the clipboard want OLE's apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    {
        CCipherDlg dlg(instance);
        if (!call.file.empty()) dlg.SetSourceFromCommandLine(WideFromUtf8(call.file));
        dlg.DoModal();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    // The program sets no exit code of its own.
    return 0;
}
