#pragma once

#include <QString>

// Measures the program's far-echo scan over eight copies of the generated meeting in
// `meetingFolder` against its numpy peer and prints the figures; false when a step failed.
bool measureFarEchoScan(const QString &base, const QString &meetingFolder, const QString &spansFile, int minutes);
