#include "core/run/reasons.h"

#include <cerrno>
#include <string>
#include <utility>

namespace zarvelo {

namespace {

// What the Windows file layer reports, by the numbers it maps Windows'
// errors onto (windows_file_layer.cpp); worded as on Linux where the meaning
// is the same. The C run-time's own texts are English, so this table is all.
constexpr std::pair<int, const char*> kReasons[] = {
    {EPERM, "Die Operation ist nicht erlaubt"},
    {ENOENT, "Datei oder Verzeichnis nicht gefunden"},
    {EINTR, "Unterbrochener Systemaufruf"},
    {EIO, "Eingabe-/Ausgabefehler"},
    {EBADF, "Ungültiger Dateideskriptor"},
    {ENOMEM, "Nicht genügend Hauptspeicher verfügbar"},
    {EACCES, "Keine Berechtigung"},
    // A sharing violation: another program holds the file open without
    // letting others read, write or delete it.
    {EBUSY, "Die Datei wird von einem anderen Programm verwendet"},
    {EEXIST, "Die Datei existiert bereits"},
    {EXDEV, "Ungültiger Link über Gerätegrenzen hinweg"},
    {ENOTDIR, "Ist kein Verzeichnis"},
    {EISDIR, "Ist ein Verzeichnis"},
    {EINVAL, "Das Argument ist ungültig"},
    {EMFILE, "Zu viele offene Dateien"},
    {EFBIG, "Die Datei ist zu groß"},
    {ENOSPC, "Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
    {EROFS, "Das Dateisystem ist nur lesbar"},
    {EPIPE, "Datenübergabe unterbrochen (broken pipe)"},
    {ENAMETOOLONG, "Der Dateiname ist zu lang"},
    {ENOTEMPTY, "Das Verzeichnis ist nicht leer"},
    {EOPNOTSUPP, "Die Operation wird nicht unterstützt"},
};

}  // namespace

const char* OwnReasonText(int error)
{
    for (const auto& [number, text] : kReasons)
        if (number == error) return text;
    return nullptr;
}

std::string ReasonText(int error)
{
    if (const char* own = OwnReasonText(error)) return own;
    return "Fehler Nr. " + std::to_string(error);
}

}  // namespace zarvelo
