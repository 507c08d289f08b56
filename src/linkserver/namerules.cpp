/*
 * Matches recorder names against filter lists in three ways, for the device list, for pairing and
 * for adapters. Since a name may end in ":" and a serial, each function compares either the whole
 * name or the part before the first colon.
 */
#include "linkserver/namerules.h"

namespace mirvale::linkserver {

int scanListFilter(const QString &name, const QStringList &filters)
{
    const int colon = name.indexOf(QLatin1Char(':'));
    const QString beforeColon = colon >= 0 ? name.left(colon).trimmed() : QString();
    for (int i = 0; i < filters.size(); ++i) {
        const QString &f = filters.at(i);
        if (name == f)
            return i;
        // Only the part before the colon is trimmed on both sides: "lorimex wireless :0042"
        // matches filter " lorimex wireless", while the whole-name test above is exact.
        if (colon >= 0 && beforeColon == f.trimmed())
            return i;
    }
    return -1;
}

QString nameKey(const QString &name)
{
    const QString trimmed = name.trimmed();
    const int colon = trimmed.indexOf(QLatin1Char(':'));
    return colon >= 0 ? trimmed.left(colon).trimmed() : trimmed;
}

bool isPairingCandidate(const QString &name, const QString &address, const QStringList &filters,
                        const QStringList &excluded)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QString key = nameKey(trimmed);
    if (!filters.contains(key) && !filters.contains(trimmed))
        return false;
    return !excluded.contains(address);
}

bool adapterNameAccepted(const QString &name, const QStringList &filters)
{
    const QString trimmed = name.trimmed();
    for (const QString &f : filters) {
        if (!name.contains(f))
            continue;
        // A filter that only starts a longer name is rejected: with filter "lorimex wireless",
        // "lorimex wireless2" fails while "lorimex wireless:7" passes.
        if (trimmed == f || name.contains(f + QLatin1Char(':')))
            return true;
    }
    return false;
}

} // namespace mirvale::linkserver
