// The Windows dialog as the dialog manager builds and runs it, in this
// process on a display of its own (under wine in the cross build).

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/chunk_pipeline.h"
#include "core/run/messages.h"
#include "res/dialogs.h"
#include "res/resource.h"
#include "res/strings.h"
#include "tests/gated_files.h"
#include "win/cipher_dlg.h"
#include "core/files/wide_text.h"

namespace zarvelo {
namespace {

namespace fs = std::filesystem;

// How long a test waits for what the window system or a run does: a slow,
// loaded machine takes long, never this long.
constexpr ULONGLONG kPatienceMs = 60000;

// Runs the thread's messages, the dialog's keys as its modal loop does them,
// until `done` holds.
bool PumpUntil(HWND dialog, const std::function<bool()>& done)
{
    // The deadline is looked at only between rounds. A handler that runs a modal loop of its own
    // keeps this function waiting until that loop ends.
    const ULONGLONG end = GetTickCount64() + kPatienceMs;
    while (!done()) {
        if (GetTickCount64() > end) return false;
        // Wakes for new input or after 50 ms, so `done` is asked again even when another thread
        // changes its answer without posting a message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // True means the dialog manager has dealt with the message, as it does with Tab, Enter
            // and Escape. Dispatching it as well would handle it twice.
            if (IsDialogMessageW(dialog, &m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    return true;
}

// Handles every message posted so far, and what their handling posts.
void Drain(HWND dialog)
{
    // The condition is false when first asked and true from then on, which makes PumpUntil do
    // exactly one round: one wait of at most 50 ms, then the queue until it is empty.
    bool once = false;
    PumpUntil(dialog, [&] { return std::exchange(once, true); });
}

std::wstring Text(HWND window)
{
    // The reported length leaves out the terminator, hence the extra place. The second resize cuts
    // the string to what was really copied: for "k" the buffer has 2 places and the result has 1.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ClassOf(HWND window)
{
    // Stays empty if the call fails, so a comparison with a class name fails too. Names longer
    // than 63 characters would be cut.
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// A file that cannot be opened reads as an empty string, so a missing target shows up as a
// difference in content. Binary mode keeps line ends as they are on disk.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a run opens it. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// What the dialog handed to WinSeams::message. The box itself is not put on the screen, so no test
// has to close one.
struct ShownBox {
    std::wstring text;
    std::wstring caption;
};

// Gives each test a real dialog window, a folder of its own and a gate on the file work. The
// dialog has no loop running: messages move only while a test is in PumpUntil, so between two
// pumps its state holds still for the checks.
class WinDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The control classes have to be registered before a dialog that uses them is created. The
        // progress class is asked for besides the standard ones.
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        // The process id keeps test programs running side by side apart, the test's name the tests
        // within one.
        folder_ = fs::temp_directory_path() / ("zarvelo-dialog-" + std::to_string(GetCurrentProcessId()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        // The seam is static and the function captures `this`, so it must not outlive the fixture;
        // TearDown clears it.
        WinSeams::message = [this](const std::wstring& text, const std::wstring& caption) {
            boxes_.push_back({text, caption});
        };
        dlg_.SetProgressDelay(std::chrono::milliseconds(0));
        dlg_.SetFileLayer(&gate_);
        hwnd_ = dlg_.Create();
        // A failure here skips the test's body, but TearDown still runs and must cope with a
        // dialog that was not created.
        ASSERT_NE(hwnd_, nullptr);
    }
    void TearDown() override
    {
        // A run a failed test left held is let go before the dialog waits for it.
        gate_.Open();
        WinSeams::message = nullptr;
        // The function a test put here refers to its local variables, which are gone by now.
        WinSeams::chooseFile = nullptr;
        std::error_code ignored;
        // The overload with an error code does not throw, so a file still in use leaves the folder
        // behind without failing the test.
        fs::remove_all(folder_, ignored);
    }

    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    // Replaces the whole text of the control; nothing is appended.
    void Type(int id, const std::wstring& text) { SetWindowTextW(Item(id), text.c_str()); }
    // Sent, not posted: the handler has finished when this returns. A button that opens a modal
    // box would block here, so the About test posts its click.
    void Click(int id) { SendMessageW(Item(id), BM_CLICK, 0, 0); }
    // A drop as the shell sends it, on the middle of `on`.
    void Drop(const std::wstring& file, HWND on);
    bool Checked(int id) const { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }
    std::wstring Status() const { return Text(Item(IDC_STATUS)); }
    void Run()
    {
        Click(IDC_RUN);
        // A refused run may be over already, and then no message is pumped. A timeout ends only
        // this helper, and the calling test goes on to its own checks.
        ASSERT_TRUE(PumpUntil(hwnd_, [&] { return !dlg_.IsRunning(); }));
    }

    fs::path folder_;
    std::vector<ShownBox> boxes_;
    // Declared before dlg_ and so destroyed after it, because the dialog is given this object's
    // address.
    test::GatedFiles gate_;
    CCipherDlg dlg_{GetModuleHandleW(nullptr)};
    HWND hwnd_ = nullptr;
};

TEST_F(WinDialogTest, ControlsAreTheTemplatesInItsOrder)
{
    EXPECT_EQ(Text(hwnd_), WideFromUtf8(kMainDialogTemplate.caption));
    // The client area is the template's size in the font's dialog units.
    RECT units{0, 0, kMainDialogTemplate.cx, kMainDialogTemplate.cy};
    // Turns dialog units into pixels for this dialog's font, so the test holds at whatever font
    // size and resolution it runs.
    MapDialogRect(hwnd_, &units);
    RECT client;
    GetClientRect(hwnd_, &client);
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);

    // Children in creation order are the template's controls in its order,
    // with their classes, identifiers, texts and styles.
    std::vector<HWND> children;
    // The dialog manager puts each new control below the ones before it, so walking down the Z
    // order gives the order of creation. A tooltip window is no part of the template and is left
    // out.
    for (HWND c = GetWindow(hwnd_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (ClassOf(c) != TOOLTIPS_CLASSW) children.push_back(c);
    ASSERT_EQ(children.size(), kMainDialogTemplate.controls.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const DialogControl& c = kMainDialogTemplate.controls[i];
        SCOPED_TRACE(std::string(c.text) + " " + std::string(c.name));
        // Indexed by the value of WindowClass, so the names have to stay in the order of that
        // enumeration.
        const wchar_t* classes[] = {L"Button", L"Edit", L"Static"};
        EXPECT_EQ(ClassOf(children[i]), classes[static_cast<int>(c.windowClass)]);
        // Both sides are cut to 16 bits, so that an identifier of -1 equals the 65535 it becomes
        // in a WORD.
        EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(children[i])), static_cast<WORD>(c.id));
        if (c.windowClass != WindowClass::Edit) {
            EXPECT_EQ(Text(children[i]), WideFromUtf8(c.text));
        }
        // Two bits the dialog manager moves: an edit's border becomes the
        // sunken edge, and a group's tab stop goes with its checked button.
        std::uint32_t wanted = c.style;
        if (c.Kind() == ControlKind::Edit) {
            wanted &= ~style::WsBorder;
            EXPECT_TRUE(GetWindowLongW(children[i], GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        }
        if (c.Kind() == ControlKind::RadioButton) wanted &= ~style::WsTabStop;
        // Only the template's own bits are asked for. Bits the system adds are allowed, a missing
        // one fails.
        EXPECT_EQ(static_cast<std::uint32_t>(GetWindowLongW(children[i], GWL_STYLE)) & wanted, wanted);
    }

    // Tab goes through the fields, the browse buttons, each radio group at
    // its checked button (the dialog manager's rule, whatever the template
    // says) and the three buttons.
    std::vector<int> stops;
    HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
    // Ends when the first stop comes round again. The limit of 20, against ten expected stops,
    // ends the loop if the order runs in a circle that leaves the first one out.
    for (HWND c = first; c && stops.size() < 20;) {
        stops.push_back(GetDlgCtrlID(c));
        c = GetNextDlgTabItem(hwnd_, c, FALSE);
        if (c == first) break;
    }
    // IDC_IDEA stands for the whole algorithm group because it is checked at the start, and
    // IDC_ENCRYPT likewise for the direction.
    EXPECT_EQ(stops, (std::vector<int>{IDC_SOURCE, IDC_TARGET, IDC_KEY, IDC_BROWSE_SOURCE, IDC_BROWSE_TARGET,
                                       IDC_ENCRYPT, IDC_IDEA, IDC_RUN, IDC_QUIT, IDC_INFO}));
    EXPECT_TRUE(GetWindowLongW(Item(IDC_KEY), GWL_STYLE) & ES_PASSWORD);
}

TEST_F(WinDialogTest, StartsWithEncryptAndIdeaAndTheAboutItem)
{
    for (int id : {IDC_ENCRYPT, IDC_IDEA}) EXPECT_TRUE(Checked(id)) << id;
    for (int id : {IDC_DECRYPT, IDC_BLOWFISH, IDC_DES, IDC_GOST, IDC_LOKI91, IDC_RC4}) EXPECT_FALSE(Checked(id)) << id;
    for (int id : {IDC_SOURCE, IDC_TARGET, IDC_KEY, IDC_STATUS}) EXPECT_EQ(Text(Item(id)), L"") << id;

    // FALSE asks for the window's own copy of the menu. TRUE would reset it to the standard one
    // and drop the added item.
    HMENU menu = GetSystemMenu(hwnd_, FALSE);
    ASSERT_NE(menu, nullptr);
    const int n = GetMenuItemCount(menu);
    // The checks below look at the last two positions, n - 2 and n - 1.
    ASSERT_GE(n, 2);
    EXPECT_EQ(GetMenuItemID(menu, n - 1), static_cast<UINT>(IDM_ABOUTBOX));
    wchar_t item[64] = L"";
    GetMenuStringW(menu, n - 1, item, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(item), WideFromUtf8(FindStringResource(IDS_ABOUTBOX)));
    EXPECT_TRUE(GetMenuState(menu, n - 2, MF_BYPOSITION) & MF_SEPARATOR);
}

TEST_F(WinDialogTest, EachRadioGroupKeepsOneChecked)
{
    // Both groups are looked at after a click: the clicked one must move and the other stay. Were
    // the two joined into one group, checking Decrypt would uncheck IDEA.
    Click(IDC_DECRYPT);
    EXPECT_FALSE(Checked(IDC_ENCRYPT));
    EXPECT_TRUE(Checked(IDC_IDEA));
    Click(IDC_RC4);
    EXPECT_FALSE(Checked(IDC_IDEA));
    EXPECT_TRUE(Checked(IDC_DECRYPT));
    Click(IDC_ENCRYPT);
    EXPECT_FALSE(Checked(IDC_DECRYPT));
    EXPECT_TRUE(Checked(IDC_RC4));
}

TEST_F(WinDialogTest, RunEncryptsAndDecryptsBackWithTheCheckedAlgorithm)
{
    const std::string plain = "Zwanzig Bytes Klartext: über Ärger.\n";
    WriteFile(folder_ / L"klar.txt", plain);
    Type(IDC_SOURCE, (folder_ / L"klar.txt").wstring());
    Type(IDC_TARGET, (folder_ / L"geheim.zvl").wstring());
    Type(IDC_KEY, L"Schlüssel");
    Click(IDC_GOST);
    Run();
    EXPECT_EQ(Utf8FromWide(Status()), messages::kStatusSuccess);
    EXPECT_TRUE(boxes_.empty());
    const std::string sealed = ReadFile(folder_ / L"geheim.zvl");
    // The start block, the blocks of the text padded, the length block.
    EXPECT_EQ(sealed.size(), 8 + (plain.size() + 7) / 8 * 8 + 8);

    // Any change of a field clears the status.
    Type(IDC_KEY, L"Schlüssel ");
    EXPECT_EQ(Status(), L"");

    // Takes back the trailing blank, which would make it another key. Only the direction changes
    // below, so GOST stays checked for the way back.
    Type(IDC_KEY, L"Schlüssel");
    Type(IDC_SOURCE, (folder_ / L"geheim.zvl").wstring());
    Type(IDC_TARGET, (folder_ / L"zurück.txt").wstring());
    Click(IDC_DECRYPT);
    Run();
    EXPECT_EQ(Utf8FromWide(Status()), messages::kStatusSuccess);
    EXPECT_EQ(ReadFile(folder_ / L"zurück.txt"), plain);
}

TEST_F(WinDialogTest, FailuresShowTheSystemsTextsAndTheFailedFile)
{
    struct Case {
        const char* what;
        std::wstring source;
        std::wstring target;
        std::wstring key;
        std::string text;  // the box's first line
        std::string caption;
        bool detail;  // a second line naming the source
    };
    WriteFile(folder_ / L"da.txt", "da");
    const std::wstring missing = (folder_ / L"fehlt.txt").wstring();
    // The first case needs no files on disk, as the names alone decide. The third gets as far as
    // opening the source, so its caption names the direction, which is still Encrypt from the
    // start.
    const Case cases[] = {
        {"same file, by case", L"C:\\Daten\\Brief.txt", L"c:\\daten\\BRIEF.TXT", L"k", messages::kSameFile,
         messages::kCaptionError, false},
        {"empty key", (folder_ / L"da.txt").wstring(), (folder_ / L"aus.txt").wstring(), L"", messages::kEmptyKey,
         messages::kCaptionError, false},
        {"missing source", missing, (folder_ / L"aus.txt").wstring(), L"k", messages::kSourceNotOpened,
         messages::kCaptionEncrypt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        Type(IDC_SOURCE, c.source);
        Type(IDC_TARGET, c.target);
        Type(IDC_KEY, c.key);
        Run();
        EXPECT_EQ(Utf8FromWide(Status()), messages::kStatusFailure);
        ASSERT_EQ(boxes_.size(), 1u);
        const std::string text = Utf8FromWide(boxes_[0].text);
        // Without a line break find returns npos, and substr then gives the whole text.
        EXPECT_EQ(text.substr(0, text.find('\n')), c.text);
        EXPECT_EQ(Utf8FromWide(boxes_[0].caption), c.caption);
        // The second line starts with the source's path and a colon. The check works both ways: a
        // refusal must not have such a line.
        EXPECT_EQ(text.find("\n" + Utf8FromWide(c.source) + ": ") != std::string::npos, c.detail) << text;
    }
    EXPECT_FALSE(fs::exists(folder_ / L"aus.txt"));
}

TEST_F(WinDialogTest, EscapeCancelsARunAndTheDialogTakesNoOtherInputMeanwhile)
{
    // More than one chunk; the run is held after the first.
    WriteFile(folder_ / L"gross.bin", std::string(detail::kChunk * 3 / 2, 'x'));
    WriteFile(folder_ / L"ziel.bin", "alter Inhalt");
    for (bool progressWindow : {true, false}) {
        SCOPED_TRACE(progressWindow ? "in the progress window" : "before it shows");
        // The delay is 0 or one hour. An hour is far beyond kPatienceMs, so in the second pass the
        // progress window cannot appear while the test waits.
        dlg_.SetProgressDelay(std::chrono::milliseconds(progressWindow ? 0 : 3600 * 1000));
        Type(IDC_SOURCE, (folder_ / L"gross.bin").wstring());
        Type(IDC_TARGET, (folder_ / L"ziel.bin").wstring());
        Type(IDC_KEY, L"k");
        gate_.HoldAfter(detail::kChunk);
        Click(IDC_RUN);
        // The gate may hold the run before the progress window exists, so the first pass waits for
        // both.
        ASSERT_TRUE(PumpUntil(hwnd_, [&] { return gate_.Held() && (!progressWindow || dlg_.ProgressHwnd()); }));
        EXPECT_EQ(Utf8FromWide(Status()), messages::kStatusWorking);

        // Keys, clicks, Enter and drops change nothing and start nothing.
        for (WPARAM c : {L'x', L'\r'}) PostMessageW(Item(IDC_KEY), WM_CHAR, c, 0);
        // Posted, not sent, so that they go through the message loop and its IsDialogMessageW.
        // Quit and the close message are the ones that could end the dialog under a running
        // thread.
        PostMessageW(Item(IDC_RC4), BM_CLICK, 0, 0);
        PostMessageW(Item(IDC_QUIT), BM_CLICK, 0, 0);
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        Drain(hwnd_);
        EXPECT_EQ(Text(Item(IDC_KEY)), L"k");
        EXPECT_TRUE(Checked(IDC_IDEA));
        EXPECT_TRUE(IsWindow(hwnd_));
        EXPECT_TRUE(dlg_.IsRunning());

        if (progressWindow) {
            HWND progress = dlg_.ProgressHwnd();
            EXPECT_FALSE(IsWindowEnabled(hwnd_));
            EXPECT_EQ(Text(GetDlgItem(progress, IDCANCEL)), L"Abbrechen");
            PostMessageW(GetDlgItem(progress, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 0);
        } else {
            // The dialog's own Escape, as its modal loop hands it on.
            PostMessageW(Item(IDC_KEY), WM_KEYDOWN, VK_ESCAPE, 0);
        }
        // The order matters: Escape has to be handled while the run is still held. With the gate
        // opened first, the run could finish and replace the target before it learns of the
        // cancel.
        Drain(hwnd_);
        gate_.Open();
        ASSERT_TRUE(PumpUntil(hwnd_, [&] { return !dlg_.IsRunning(); }));
        EXPECT_EQ(Utf8FromWide(Status()), messages::kStatusCancelled);
        EXPECT_TRUE(boxes_.empty());
        // Compared whole, not printed: a target written over is megabytes.
        EXPECT_TRUE(ReadFile(folder_ / L"ziel.bin") == "alter Inhalt");
        // The progress window must be gone and the dialog usable again, or the next pass could not
        // type or click.
        EXPECT_EQ(dlg_.ProgressHwnd(), nullptr);
        EXPECT_TRUE(IsWindowEnabled(hwnd_));
    }
    // Nothing was left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

// A drop as the shell sends it: the files, and where on the dialog.
HGLOBAL DropOf(const std::wstring& file, POINT at)
{
    // A drop's file list ends with two null characters, and GHND fills the memory with zeros, so
    // they need no writing. A path of 17 characters takes 19 places, 38 bytes after the header.
    const std::size_t size = sizeof(DROPFILES) + (file.size() + 2) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, size);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset of the list from the start of the structure: the path follows directly behind it.
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = at;
    // FALSE says that the point is in client coordinates, which is what CentreOf returns.
    drop->fNC = FALSE;
    drop->fWide = TRUE;
    std::copy(file.begin(), file.end(), reinterpret_cast<wchar_t*>(drop + 1));
    GlobalUnlock(memory);
    // Not freed here. By the convention of WM_DROPFILES the handle passes to the window that gets
    // the message, which releases it with DragFinish.
    return memory;
}

POINT CentreOf(HWND dialog, HWND control)
{
    RECT r;
    // The rectangle comes in screen coordinates, so its middle has to be converted to the dialog's
    // client area before it can go into a drop.
    GetWindowRect(control, &r);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(dialog, &at);
    return at;
}

void WinDialogTest::Drop(const std::wstring& file, HWND on)
{
    // Sent, so the fields can be read as soon as this returns.
    SendMessageW(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(file, CentreOf(hwnd_, on))), 0);
}

TEST_F(WinDialogTest, DropOnTheTargetFieldFillsItAndElsewhereTheSource)
{
    // Put there by hand so that the drop has something to clear.
    SetDlgItemTextW(hwnd_, IDC_STATUS, L"alt");
    Drop(L"C:\\Daten\\ziel.zvl", Item(IDC_TARGET));
    EXPECT_EQ(Text(Item(IDC_TARGET)), L"C:\\Daten\\ziel.zvl");
    EXPECT_EQ(Status(), L"");
    // A drop on the key field must fill the source, and the target from the first drop has to
    // stay.
    Drop(L"C:\\Daten\\quelle.txt", Item(IDC_KEY));
    EXPECT_EQ(Text(Item(IDC_SOURCE)), L"C:\\Daten\\quelle.txt");
    EXPECT_EQ(Text(Item(IDC_TARGET)), L"C:\\Daten\\ziel.zvl");
}

TEST_F(WinDialogTest, BrowseStartsInTheFieldsFolderAndCancelKeepsTheField)
{
    std::vector<std::wstring> asked;
    std::optional<std::wstring> answer = L"C:\\Daten\\gewählt.txt";
    // Stands in for the file dialog: notes the folder it is asked to start in and returns
    // `answer`, where an empty optional means Cancel. It refers to the locals, so a later change
    // of `answer` takes effect.
    WinSeams::chooseFile = [&](const std::wstring& folder) {
        asked.push_back(folder);
        return answer;
    };
    // This file does not exist; the start folder has to come from the path alone.
    Type(IDC_TARGET, (folder_ / L"noch nicht da.zvl").wstring());
    SetDlgItemTextW(hwnd_, IDC_STATUS, L"alt");
    // The source is empty: its dialog starts where the target lies.
    Click(IDC_BROWSE_SOURCE);
    EXPECT_EQ(Text(Item(IDC_SOURCE)), L"C:\\Daten\\gewählt.txt");
    EXPECT_EQ(Status(), L"");
    answer.reset();
    Click(IDC_BROWSE_TARGET);
    EXPECT_EQ(Text(Item(IDC_TARGET)), (folder_ / L"noch nicht da.zvl").wstring());
    ASSERT_EQ(asked.size(), 2u);
    // Compared as paths, so that either kind of slash is accepted. The closing separator still
    // counts.
    EXPECT_EQ(fs::path(asked[0]), fs::path(folder_.wstring() + L"\\"));
    // By the second request the source holds a path in C:\Daten, so getting the same folder again
    // shows that a filled field's own folder is used before the other's.
    EXPECT_EQ(asked[0], asked[1]);
}

// The About box runs its own modal loop: a timer inside that loop looks at
// it and closes it.
struct AboutSeen {
    HWND main = nullptr;
    bool shown = false;
    bool ownerDisabled = false;
    int focus = 0;
};
// A timer procedure receives no pointer from its caller, so the test leaves one here. It points to
// a local of the test and is set only while that lives.
AboutSeen* g_about = nullptr;

// The About box of this thread's dialog (not another program's).
HWND AboutBoxOf(HWND owner)
{
    struct Search {
        HWND owner;
        HWND box;
    } search{owner, nullptr};
    // The callback returns TRUE to go on and FALSE to stop at the first match. Owner and caption
    // must both fit, as a window can own others besides the About box.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) {
            auto* s = reinterpret_cast<Search*>(p);
            if (GetWindow(w, GW_OWNER) != s->owner || Text(w) != WideFromUtf8(kAboutBoxTemplate.caption)) return TRUE;
            s->box = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.box;
}

void CALLBACK CloseAbout(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND box = AboutBoxOf(g_about->main);
    // Not up yet: the timer keeps running and looks again at its next tick.
    if (!box || !IsWindowVisible(box)) return;
    // Stopped before the click, so that no further tick finds the box while it is closing. Focus
    // and the owner's state are also read first, as closing changes both.
    KillTimer(nullptr, timer);
    g_about->shown = true;
    g_about->ownerDisabled = !IsWindowEnabled(g_about->main);
    g_about->focus = GetDlgCtrlID(GetFocus());
    SendMessageW(GetDlgItem(box, IDC_ABOUT_OK), BM_CLICK, 0, 0);
}

TEST_F(WinDialogTest, AboutBoxFromTheSystemMenuAndFromInfo)
{
    for (bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "system menu" : "Info...");
        AboutSeen seen{hwnd_};
        g_about = &seen;
        // A timer without a window is served by whichever message loop the thread is in, and so
        // inside the box's modal loop too. The system picks the identifier and passes it to
        // CloseAbout.
        SetTimer(nullptr, 0, 20, CloseAbout);
        // Any low bits: the item's identifier is masked as the original did.
        if (fromMenu)
            PostMessageW(hwnd_, WM_SYSCOMMAND, IDM_ABOUTBOX | 0x7, 0);
        else
            PostMessageW(Item(IDC_INFO), BM_CLICK, 0, 0);
        // The box opens from within a dispatch here, and `shown` is asked for only after its modal
        // loop has ended. The owner must therefore be enabled again below.
        EXPECT_TRUE(PumpUntil(hwnd_, [&] { return seen.shown; }));
        g_about = nullptr;
        EXPECT_TRUE(seen.ownerDisabled);
        EXPECT_EQ(seen.focus, IDC_ABOUT_OK);
        EXPECT_TRUE(IsWindowEnabled(hwnd_));
    }
}

// The version block the resources carry is the one res/strings.h declares.
TEST(WinResources, VersionBlockIsTheDeclaredOne)
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    // VerQueryValueW returns pointers into this copy, so it has to live until the last check.
    std::vector<char> block(bytes, bytes + SizeofResource(nullptr, found));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    const VersionBlock& v = kVersionBlock;
    // Each DWORD packs two 16-bit parts, the first in the upper half: 1 and 2 give 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(v.fileVersion[0]) << 16 | v.fileVersion[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD(v.fileVersion[2]) << 16 | v.fileVersion[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, DWORD(v.productVersion[0]) << 16 | v.productVersion[1]);
    EXPECT_EQ(fixed->dwProductVersionLS, DWORD(v.productVersion[2]) << 16 | v.productVersion[3]);
    EXPECT_EQ(fixed->dwFileFlagsMask, v.flagsMask);
    EXPECT_EQ(fixed->dwFileFlags, v.flags);
    EXPECT_EQ(fixed->dwFileOS, v.os);
    EXPECT_EQ(fixed->dwFileType, v.fileType);
    EXPECT_EQ(fixed->dwFileSubtype, v.subtype);

    for (const VersionString& s : v.strings) {
        SCOPED_TRACE(std::string(s.key));
        // Strings are filed under the table's name and then the key, so a wrong table name fails
        // every query.
        const std::wstring query = L"\\StringFileInfo\\" + WideFromUtf8(v.stringTable) + L"\\" + WideFromUtf8(s.key);
        wchar_t* value = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &size));
        EXPECT_EQ(std::wstring(value), WideFromUtf8(s.value));
    }
    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size));
    // Four bytes are one pair of language and code page; a second pair would make eight.
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(translation[0], v.language);
    EXPECT_EQ(translation[1], v.codePage);
}

TEST(WinResources, IconAndManifest)
{
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                               32, 32, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo makes new bitmaps that belong to the caller, so both are deleted below along
    // with the icon.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);

    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    // The resource has no terminating null, so the string is built with its length.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                               SizeofResource(nullptr, found));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
}

}  // namespace
}  // namespace zarvelo
