#include "core/run/reasons.h"

#include <locale.h>
#include <string.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zarvelo {

namespace {

// What opening, reading, writing and renaming files gives on Linux.
constexpr std::pair<int, const char*> kReasons[] = {
    {EPERM, "Die Operation ist nicht erlaubt"},
    {ENOENT, "Datei oder Verzeichnis nicht gefunden"},
    {EIO, "Eingabe-/Ausgabefehler"},
    {ENXIO, "Kein passendes Gerät bzw. keine passende Adresse gefunden"},
    {EACCES, "Keine Berechtigung"},
    {EBUSY, "Das Gerät oder die Ressource ist belegt"},
    {EEXIST, "Die Datei existiert bereits"},
    {ENOTDIR, "Ist kein Verzeichnis"},
    {EISDIR, "Ist ein Verzeichnis"},
    {EINVAL, "Das Argument ist ungültig"},
    {EMFILE, "Zu viele offene Dateien"},
    {ETXTBSY, "Das Programm kann nicht ausgeführt oder verändert werden (busy)"},
    {EFBIG, "Die Datei ist zu groß"},
    {ENOSPC, "Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
    {EROFS, "Das Dateisystem ist nur lesbar"},
    {EPIPE, "Datenübergabe unterbrochen (broken pipe)"},
    {ENAMETOOLONG, "Der Dateiname ist zu lang"},
    {ELOOP, "Zu viele Ebenen aus symbolischen Links"},
    {EOPNOTSUPP, "Die Operation wird nicht unterstützt"},
    {ESTALE, "Veraltete Dateizugriffsnummer (file handle)"},
    {EDQUOT, "Der zugewiesene Plattenplatz (Quota) ist überschritten"},
};

locale_t German()
{
    static const locale_t german = [] {
        for (const char* name : {"de_DE.UTF-8", "de_AT.UTF-8", "de_CH.UTF-8", "de_LU.UTF-8", "de_BE.UTF-8"})
            if (locale_t l = ::newlocale(LC_ALL_MASK, name, locale_t{})) return l;
        return locale_t{};
    }();
    return german;
}

}  // namespace

const char* OwnReasonText(int error)
{
    for (const auto& [number, text] : kReasons)
        if (number == error) return text;
    return nullptr;
}

std::string ReasonText(int error)
{
    if (const locale_t german = German()) {
        static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        const std::string translated = ::strerror_l(error, german);
        // Without the translations the German locale answers in English.
        if (!plain || translated != ::strerror_l(error, plain)) return translated;
    }
    if (const char* own = OwnReasonText(error)) return own;
    return "Fehler Nr. " + std::to_string(error);
}

}  // namespace zarvelo
