// The update feed (INI or JSON) as the updater reads it, and the version comparison it feeds.

#include "fuzzinput.h"
#include "updater/updatefeed.h"

using namespace mirvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::setUp();
    const Expected<UpdateFeed> feed = parseUpdateFeed(fuzzing::whole(data, size));
    if (!feed)
        return 0;
    const QString version = feed->version;
    FUZZ_CHECK(!version.isEmpty());
    const std::optional<int> same = compareVersions(version, version);
    FUZZ_CHECK(!same || *same == 0);
    const std::optional<int> a = compareVersions(version, QStringLiteral("5.6.0"));
    const std::optional<int> b = compareVersions(QStringLiteral("5.6.0"), version);
    FUZZ_CHECK(a.has_value() == b.has_value());
    FUZZ_CHECK(!a || (*a > 0) == (*b < 0));
    return 0;
}
