#pragma once

#include <QString>
#include <QStringList>

namespace mirvale::linkserver {

// Which device names the two paths accept. Recorders call themselves by the filter name,
// optionally followed by ":" and a serial number ("lorimex wireless:0042").

// Radio path, device list: the index of the first filter that the name equals, or whose text
// before the name's first ":" (trimmed) equals the filter (trimmed); -1 when none does.
int scanListFilter(const QString &name, const QStringList &filters);

// Radio path, pairing: the text before the first ":" of the trimmed name, trimmed, or the
// whole trimmed name when it holds no ":".
QString nameKey(const QString &name);
// A candidate for pairing: a non-empty name whose key or whole (trimmed) name equals a filter,
// and an address not among the excluded ones (exact text).
bool isPairingCandidate(const QString &name, const QString &address, const QStringList &filters,
                        const QStringList &excluded);

// Adapter path: some filter occurs in the name, and either the trimmed name equals that filter
// or the name holds the filter followed by ":".
bool adapterNameAccepted(const QString &name, const QStringList &filters);

} // namespace mirvale::linkserver
