/*
 * Loads and saves the PACS address and the program's calling AE title in the [PACS] section of the
 * program's para.ini. Both values are stored trimmed.
 */
#include "export/pacssettings.h"

#include "common/inifile.h"

namespace mirvale {

namespace {
const QString kSection = QStringLiteral("PACS");
}

PacsSettings PacsSettings::load(const ProgramDir &dir)
{
    IniFile ini(dir.paraIni());
    ini.load();
    PacsSettings s;
    s.address = ini.value(kSection, QStringLiteral("address")).trimmed();
    const QString calling = ini.value(kSection, QStringLiteral("calling")).trimmed();
    // An empty or missing calling title keeps the default.
    if (!calling.isEmpty())
        s.callingAeTitle = calling;
    return s;
}

bool PacsSettings::save(const ProgramDir &dir, QString *error) const
{
    IniFile ini(dir.paraIni());
    // The file is loaded first, so the save starts from its current contents rather than from just
    // these two keys.
    ini.load();
    ini.setValue(kSection, QStringLiteral("address"), address.trimmed());
    ini.setValue(kSection, QStringLiteral("calling"), callingAeTitle.trimmed());
    return ini.save(error);
}

} // namespace mirvale
