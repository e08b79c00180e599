/*
 * Turns the bridge's own view of the heater into the JSON object of the diagnostics topic, and
 * works out how far the heater's clock is off.
 */
#include "bridge/BridgeDiagnostics.h"

#include "archive/ArchiveKeeper.h"

#include <cmath>

qint64 ClockOffsetSeconds(TDateTime Heater, const QDateTime &Now)
{
    // The difference of the two times in days, times 86400, rounded to whole seconds: a heater
    // ahead by 0.001 days gives 86.4, so 86.
    return std::llround((Heater - DateTimeFromQt(Now)) * 86400.0);
}

QJsonObject DiagnosticsJson(const TBridgeDiagnostics &Diagnostics)
{
    // A state starting with the keeper's failing prefix becomes "failing", with the text after the
    // prefix as archive_reason; an empty state becomes null, and any other passes on as it is.
    const bool failing = Diagnostics.Archive.startsWith(TArchiveKeeper::FailingPrefix());
    return {
        {QStringLiteral("last_reading"),
         Diagnostics.LastReading ? QJsonValue(Diagnostics.LastReading->toUTC().toString(Qt::ISODate)) : QJsonValue()},
        {QStringLiteral("failed_polls"), Diagnostics.FailedPolls},
        {QStringLiteral("archive"), failing                        ? QJsonValue(QStringLiteral("failing"))
                                    : Diagnostics.Archive.isEmpty() ? QJsonValue()
                                                                    : QJsonValue(Diagnostics.Archive)},
        {QStringLiteral("archive_reason"),
         failing ? QJsonValue(Diagnostics.Archive.mid(TArchiveKeeper::FailingPrefix().size())) : QJsonValue()},
        {QStringLiteral("clock_offset_s"), Diagnostics.ClockOffset ? QJsonValue(*Diagnostics.ClockOffset) : QJsonValue()},
    };
}
