#pragma once

#include <QString>

// A size on disk or in transit as people read it, in decimal units as the
// model server's own tools show them: "812 KB", "986 MB", "4.7 GB".
QString byte_size_text(qint64 bytes);
