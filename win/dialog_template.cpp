#include "win/dialog_template.h"

#include "core/files/wide_text.h"

namespace zarvelo {

// Our names of the styles are the platform's values.
static_assert(style::WsPopup == WS_POPUP && style::WsChild == WS_CHILD && style::WsVisible == WS_VISIBLE);
static_assert(style::WsCaption == WS_CAPTION && style::WsBorder == WS_BORDER && style::WsSysMenu == WS_SYSMENU);
static_assert(style::WsGroup == WS_GROUP && style::WsTabStop == WS_TABSTOP);
static_assert(style::DsModalFrame == DS_MODALFRAME && style::DsSetFont == DS_SETFONT);
static_assert(style::WsExAppWindow == WS_EX_APPWINDOW);
static_assert(style::EsPassword == ES_PASSWORD && style::EsAutoHScroll == ES_AUTOHSCROLL);
static_assert(style::BsTypeMask == BS_TYPEMASK && style::BsPushButton == BS_PUSHBUTTON);
static_assert(style::BsGroupBox == BS_GROUPBOX && style::BsAutoRadioButton == BS_AUTORADIOBUTTON);
static_assert(style::SsLeft == SS_LEFT);

namespace {

class Writer {
public:
    explicit Writer(std::vector<WORD>& words) : words_(words) {}
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d)
    {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Short(int v) { Word(static_cast<WORD>(static_cast<short>(v))); }
    void Text(std::string_view utf8)
    {
        for (wchar_t c : WideFromUtf8(utf8)) Word(static_cast<WORD>(c));
        Word(0);
    }
    // Items begin on a DWORD boundary.
    void AlignDword()
    {
        if (words_.size() % 2 != 0) Word(0);
    }

private:
    std::vector<WORD>& words_;
};

// The predefined classes by their atoms, as a resource compiler writes them.
WORD ClassAtom(WindowClass c)
{
    switch (c) {
    case WindowClass::Button: return 0x0080;
    case WindowClass::Edit: return 0x0081;
    case WindowClass::Static: return 0x0082;
    }
    return 0x0082;
}

}  // namespace

InMemoryTemplate::InMemoryTemplate(const DialogTemplate& t)
{
    Writer out(words_);
    out.Word(1);       // dlgVer
    out.Word(0xFFFF);  // signature: the extended form
    out.Dword(0);      // helpID
    out.Dword(t.exStyle);
    out.Dword(t.style);
    out.Word(static_cast<WORD>(t.controls.size()));
    out.Short(t.x);
    out.Short(t.y);
    out.Short(t.cx);
    out.Short(t.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog manager's own window class
    out.Text(t.caption);
    if (t.Has(style::DsSetFont)) {
        out.Word(static_cast<WORD>(t.pointSize));
        out.Word(FW_NORMAL);
        out.Word(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, then the character set
        out.Text(t.fontFace);
    }
    for (const DialogControl& c : t.controls) {
        out.AlignDword();
        out.Dword(0);  // helpID
        out.Dword(0);  // exStyle
        out.Dword(c.style);
        out.Short(c.x);
        out.Short(c.y);
        out.Short(c.cx);
        out.Short(c.cy);
        out.Dword(static_cast<DWORD>(c.id));
        out.Word(0xFFFF);
        out.Word(ClassAtom(c.windowClass));
        out.Text(c.text);
        out.Word(0);  // no creation data
    }
}

}  // namespace zarvelo
