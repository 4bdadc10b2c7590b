#pragma once

#include <QString>

// Writes an analysis to `path` as UTF-8, with the platform's line endings.
// The text goes to a temporary file that is renamed over the target, so a
// failed save never leaves a half-written file in place of a good one; it is
// written in place only where the folder takes no new file but the file
// itself may be written. Returns a null QString on success, else the system's
// description of what went wrong.
QString save_analysis(const QString& path, const QString& text);
