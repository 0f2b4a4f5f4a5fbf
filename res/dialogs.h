#pragma once

// The two dialog templates, in dialog units and in template order. The order
// is the tab order and decides the radio groups, so it must not be sorted.

#include <cstdint>
#include <span>
#include <string_view>

#include "res/resource.h"

// The release's version; from the build (zarvelo_version), not written here.
#ifndef ZARVELO_VERSION
#error "ZARVELO_VERSION is set by linking zarvelo_version"
#endif

namespace zarvelo {

// Window and control styles as a dialog template stores them; the values are
// those of the platform the templates were first written for. Named after its
// constants, but not with their names: its headers define those as macros,
// and the Windows dialog includes both.
namespace style {
inline constexpr std::uint32_t WsPopup = 0x80000000;
inline constexpr std::uint32_t WsChild = 0x40000000;
inline constexpr std::uint32_t WsVisible = 0x10000000;
inline constexpr std::uint32_t WsCaption = 0x00C00000;
inline constexpr std::uint32_t WsBorder = 0x00800000;
inline constexpr std::uint32_t WsSysMenu = 0x00080000;
inline constexpr std::uint32_t WsGroup = 0x00020000;
inline constexpr std::uint32_t WsTabStop = 0x00010000;
inline constexpr std::uint32_t DsModalFrame = 0x0080;
inline constexpr std::uint32_t DsSetFont = 0x0040;
inline constexpr std::uint32_t WsExAppWindow = 0x00040000;

inline constexpr std::uint32_t EsPassword = 0x0020;
inline constexpr std::uint32_t EsAutoHScroll = 0x0080;
// The low four bits of a button's style say what kind of button it is.
inline constexpr std::uint32_t BsTypeMask = 0x000F;
inline constexpr std::uint32_t BsPushButton = 0x0000;
inline constexpr std::uint32_t BsGroupBox = 0x0007;
inline constexpr std::uint32_t BsAutoRadioButton = 0x0009;
inline constexpr std::uint32_t SsLeft = 0x0000;

inline constexpr std::uint32_t kChild = WsChild | WsVisible;
}  // namespace style

enum class WindowClass { Button, Edit, Static };

// What a control is, as the window class and the button type bits say.
enum class ControlKind { PushButton, RadioButton, GroupBox, Edit, Static };

struct DialogControl {
    WindowClass windowClass;
    int id;                 // IDC_STATIC for statics that the code never addresses
    std::string_view name;  // the identifier's name; empty for IDC_STATIC
    std::string_view text;  // UTF-8; '&' marks the mnemonic
    int x, y, cx, cy;
    std::uint32_t style;

    constexpr ControlKind Kind() const
    {
        switch (windowClass) {
        case WindowClass::Edit: return ControlKind::Edit;
        case WindowClass::Static: return ControlKind::Static;
        case WindowClass::Button: break;
        }
        switch (style & style::BsTypeMask) {
        case style::BsGroupBox: return ControlKind::GroupBox;
        case style::BsAutoRadioButton: return ControlKind::RadioButton;
        default: return ControlKind::PushButton;
        }
    }
    constexpr bool Has(std::uint32_t bits) const { return (style & bits) == bits; }
};

struct DialogTemplate {
    int id;
    std::string_view caption;
    int x, y, cx, cy;
    std::uint32_t style;
    std::uint32_t exStyle;
    std::string_view fontFace;
    int pointSize;
    std::span<const DialogControl> controls;

    constexpr bool Has(std::uint32_t bits) const { return (style & bits) == bits; }
};

namespace detail {
using namespace style;

inline constexpr DialogControl kAboutBoxControls[] = {
    {WindowClass::Static, IDC_STATIC, "",
     "Zarvelo " ZARVELO_VERSION " · Autor und Hersteller: Zarvelo-Team, © 2026\n"
     "MIT-Lizenz: Das Programm darf frei genutzt, geändert und weitergegeben werden.\n"
     "Kontakt: team@zarvelo.example",
     7, 7, 217, 35, kChild | WsGroup | SsLeft},
    {WindowClass::Static, IDC_STATIC, "",
     "Dieses Programm bietet die Möglichkeit, ihre Dateien sicher zu ver- schlüsseln. Es werden sehr viele "
     "bekannte Chiffrier-Algorithmen angeboten. Wenn Sie näheres über die Algorithmen erfahren wollen, dann "
     "schreiben Sie mir eine eMail.",
     7, 48, 217, 34, kChild | WsGroup | SsLeft},
    {WindowClass::Button, IDC_ABOUT_OK, "IDC_ABOUT_OK", "&OK", 7, 97, 50, 14, kChild | WsTabStop | BsPushButton},
};

inline constexpr DialogControl kMainDialogControls[] = {
    {WindowClass::Edit, IDC_SOURCE, "IDC_SOURCE", "", 46, 7, 278, 14,
     kChild | WsBorder | WsTabStop | EsAutoHScroll},
    {WindowClass::Edit, IDC_TARGET, "IDC_TARGET", "", 46, 25, 278, 14,
     kChild | WsBorder | WsTabStop | EsAutoHScroll},
    {WindowClass::Edit, IDC_KEY, "IDC_KEY", "", 46, 44, 278, 14,
     kChild | WsBorder | WsTabStop | EsAutoHScroll | EsPassword},
    {WindowClass::Button, IDC_BROWSE_SOURCE, "IDC_BROWSE_SOURCE", "...", 329, 7, 14, 14,
     kChild | WsTabStop | BsPushButton},
    {WindowClass::Button, IDC_BROWSE_TARGET, "IDC_BROWSE_TARGET", "...", 329, 25, 14, 14,
     kChild | WsTabStop | BsPushButton},
    {WindowClass::Button, IDC_ENCRYPT, "IDC_ENCRYPT", "&Verschlüsseln", 7, 67, 59, 10, kChild | BsAutoRadioButton},
    {WindowClass::Button, IDC_DECRYPT, "IDC_DECRYPT", "&Entschlüsseln", 69, 67, 59, 10, kChild | BsAutoRadioButton},
    {WindowClass::Button, IDC_STATIC, "", "Algorithmen", 7, 89, 317, 30, kChild | WsGroup | BsGroupBox},
    // WsTabStop on a group's first button makes the group one tab stop, at
    // its checked button; without it the algorithm could not be chosen from
    // the keyboard at all.
    {WindowClass::Button, IDC_BLOWFISH, "IDC_BLOWFISH", "Blowfish", 25, 101, 42, 10,
     kChild | WsTabStop | BsAutoRadioButton},
    {WindowClass::Button, IDC_DES, "IDC_DES", "DES", 77, 101, 31, 10, kChild | BsAutoRadioButton},
    {WindowClass::Button, IDC_GOST, "IDC_GOST", "GOST", 122, 101, 36, 10, kChild | BsAutoRadioButton},
    {WindowClass::Button, IDC_IDEA, "IDC_IDEA", "IDEA", 175, 102, 33, 10, kChild | BsAutoRadioButton},
    {WindowClass::Button, IDC_LOKI91, "IDC_LOKI91", "Loki91", 225, 102, 37, 10, kChild | BsAutoRadioButton},
    {WindowClass::Button, IDC_RC4, "IDC_RC4", "RC4", 278, 102, 30, 10, kChild | BsAutoRadioButton},
    {WindowClass::Static, IDC_STATIC, "", "© 2026 Zarvelo-Team", 7, 142, 113, 9, kChild | WsGroup | SsLeft},
    {WindowClass::Button, IDC_RUN, "IDC_RUN", "&Ausführen", 135, 137, 98, 14, kChild | WsTabStop | BsPushButton},
    {WindowClass::Button, IDC_QUIT, "IDC_QUIT", "&Beenden", 238, 137, 50, 14, kChild | WsTabStop | BsPushButton},
    {WindowClass::Button, IDC_INFO, "IDC_INFO", "&Info...", 293, 137, 50, 14, kChild | WsTabStop | BsPushButton},
    {WindowClass::Static, IDC_STATIC, "", "Quelldatei:", 7, 10, 34, 8, kChild | WsGroup | SsLeft},
    {WindowClass::Static, IDC_STATIC, "", "Zieldatei:", 7, 28, 30, 8, kChild | WsGroup | SsLeft},
    {WindowClass::Static, IDC_STATIC, "", "Schlüssel:", 7, 48, 33, 8, kChild | WsGroup | SsLeft},
    {WindowClass::Static, IDC_STATUS, "IDC_STATUS", "", 160, 67, 164, 8, kChild | WsGroup | SsLeft},
};
}  // namespace detail

inline constexpr DialogTemplate kAboutBoxTemplate = {
    IDD_ABOUTBOX, "Info über Zarvelo", 0, 0, 231, 118, 0x80C800C0, 0, "MS Sans Serif", 8, detail::kAboutBoxControls,
};

inline constexpr DialogTemplate kMainDialogTemplate = {
    IDD_MAIN_DIALOG, "Zarvelo", 0, 0, 350, 158, 0x90C800C0, style::WsExAppWindow, "MS Sans Serif", 8,
    detail::kMainDialogControls,
};

// The template of a dialog resource, or none.
constexpr const DialogTemplate* FindDialogTemplate(int id)
{
    for (const DialogTemplate* t : {&kAboutBoxTemplate, &kMainDialogTemplate})
        if (t->id == id) return t;
    return nullptr;
}

// The style words above are the named bits the templates list, nothing else.
static_assert(kMainDialogTemplate.style ==
              (style::WsPopup | style::WsVisible | style::WsCaption | style::WsSysMenu | style::DsModalFrame |
               style::DsSetFont));
static_assert(kAboutBoxTemplate.style ==
              (style::WsPopup | style::WsCaption | style::WsSysMenu | style::DsModalFrame | style::DsSetFont));

}  // namespace zarvelo
