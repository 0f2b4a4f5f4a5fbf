#include "ui/program_icon.h"

#include <QDir>

namespace zarvelo {

QIcon ProgramIcon()
{
    QIcon icon;
    // The build puts each size in a folder of its own, as the icon theme does.
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString& size : sizes.entryList(QDir::Dirs))
        icon.addFile(sizes.filePath(size + QStringLiteral("/de.zarvelo.Zarvelo.png")));
    return icon;
}

}  // namespace zarvelo
